// File searches as DOS keeps them: the template, the search attribute and
// the slot of the host's search live in the FindRecord's 21 bytes of search
// state, and each slot is owned by one record, so a record that starts a
// new search first lets go of its old one. Each slot also keeps the DOS
// names its search has listed, so that each is listed once, and keeps the
// record's memory for its next search. A host only reads its directory and
// says what each entry is; take_entry decides.
#include "platform/common/search.h"
#include "platform/common/dos_names.h"
#include "platform/common/listed_names.h"

#include <cstddef>
#include <cstring>

struct SearchState {
	unsigned char held; // 1 + the slot of the host's search, or 0
	char search_template[TEMPLATE_LENGTH];
	unsigned char attribute;
};
static_assert(sizeof(SearchState) <= sizeof(FindRecord::search_state), "fits DOS's 21 bytes");
static_assert(sizeof(FindRecord::name) == DOS_NAME_MAX + 1, "a match's name, NUL-padded");

enum { READ_AHEAD = 16 };

// A match read from the host but not yet given: its name in capitals,
// NUL-padded, and its attribute.
struct Candidate {
	char capitals[DOS_NAME_MAX + 1];
	unsigned char attribute;
};

// The candidates a search has read ahead of the match it gives next, each
// one's place in the record fetched early, so that while one is decided the
// memory of the next ones is on its way (the record of a directory of a
// million names is far larger than any cache).
struct ReadAhead {
	Candidate candidates[READ_AHEAD];
	int next, count;
};

static const FindRecord *owners[SEARCH_SLOTS];
static ListedNames listings[SEARCH_SLOTS];
static ReadAhead read_aheads[SEARCH_SLOTS];

static SearchState read_state(const FindRecord *record)
{
	SearchState state;
	memcpy(&state, record->search_state, sizeof state);
	return state;
}

static void write_state(FindRecord *record, const SearchState &state)
{
	memcpy(record->search_state, &state, sizeof state);
}

const char *split_dos_path(const char *path, char *directory, size_t size)
{
	const char *name = path;
	for (const char *p = path; *p != '\0'; p++)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	size_t n = static_cast<size_t>(name - path);
	if (n >= size)
		n = 0;
	memcpy(directory, path, n);
	directory[n] = '\0';
	return name;
}

bool begin_search(FindRecord *record, const char *pattern, int attribute, char *directory, size_t size)
{
	release_search(record);
	const char *name_pattern = split_dos_path(pattern, directory, size);
	SearchState state = {};
	state.attribute = static_cast<unsigned char>(attribute);
	if (!make_search_template(name_pattern, state.search_template))
		return false;
	write_state(record, state);
	return true;
}

int claim_search_slot(FindRecord *record)
{
	for (int slot = 0; slot < SEARCH_SLOTS; slot++) {
		if (owners[slot] != nullptr)
			continue;
		owners[slot] = record;
		begin_listing(&listings[slot]);
		read_aheads[slot].next = 0;
		read_aheads[slot].count = 0;
		SearchState state = read_state(record);
		state.held = static_cast<unsigned char>(slot + 1);
		write_state(record, state);
		return slot;
	}
	return -1;
}

int held_search_slot(const FindRecord *record)
{
	SearchState state = read_state(record);
	if (state.held == 0 || state.held > SEARCH_SLOTS || owners[state.held - 1] != record)
		return -1;
	return state.held - 1;
}

// Whether an entry of `attribute` is listed by a search of `state`: hidden,
// system and directory entries only when its search attribute asks.
static bool attribute_listed(const SearchState &state, unsigned char attribute)
{
	unsigned char excluded = static_cast<unsigned char>((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~state.attribute);
	return (attribute & excluded) == 0;
}

// Reads on from the host with `read` up to READ_AHEAD candidates of the
// search of `state` in slot `slot`: DOS names its template matches, of an
// attribute it lists; each one's place in the record is fetched early.
// False when the host has no more entries and none was read.
static bool read_ahead(const SearchState &state, int slot, ReadEntry read)
{
	ReadAhead *ahead = &read_aheads[slot];
	const ListedNames *names = &listings[slot];
	int count = 0;
	HostEntry entry;
	while (count < READ_AHEAD && read(slot, &entry)) {
		Candidate *candidate = &ahead->candidates[count];
		if (!match_dos_name(state.search_template, entry.name, candidate->capitals))
			continue;
		candidate->attribute = entry.look_up != nullptr ? entry.look_up(slot, entry.name) : entry.attribute;
		if (!attribute_listed(state, candidate->attribute))
			continue;
		expect_name(names, candidate->capitals);
		count++;
	}
	ahead->next = 0;
	ahead->count = count;
	return count > 0;
}

int next_match(FindRecord *record, ReadEntry read)
{
	int slot = held_search_slot(record);
	if (slot < 0)
		return -1;
	SearchState state = read_state(record);
	ReadAhead *ahead = &read_aheads[slot];
	while (ahead->next < ahead->count || read_ahead(state, slot, read)) {
		const Candidate &candidate = ahead->candidates[ahead->next++];
		if (!list_once(&listings[slot], candidate.capitals))
			continue;
		record->attribute = candidate.attribute;
		record->time = 0;
		record->date = 0;
		record->size = 0;
		memcpy(record->name, candidate.capitals, sizeof record->name);
		return 0;
	}
	release_search(record);
	return -1;
}

void release_search(FindRecord *record)
{
	int slot = held_search_slot(record);
	if (slot >= 0) {
		host_end_search(slot);
		owners[slot] = nullptr;
	}
	SearchState state = read_state(record);
	state.held = 0;
	write_state(record, state);
}
