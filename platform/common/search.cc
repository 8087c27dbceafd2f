// File searches as DOS keeps them: the template, the search attribute and
// the slot of the host's search live in the FindRecord's 21 bytes of search
// state, and each slot is owned by one record, so a record that starts a
// new search first lets go of its old one. A search notes every match its
// directory gives before it gives the first, so that each DOS name is
// listed once (listed_names.h); each slot keeps that record's memory for
// its next search. A host only reads its directory and says what each
// entry is; next_match decides.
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

// Where a search stands: noting the matches its directory gives, giving
// those decided to be listed, or (where no more could be noted) giving the
// rest as the directory gives them.
enum SearchPhase { NOTING, GIVING, GIVING_UNNOTED };

// A match met but not noted, given once the noted ones are.
struct Unnoted {
	bool held;
	char capitals[DOS_NAME_MAX + 1];
	unsigned char attribute;
};

static const FindRecord *owners[SEARCH_SLOTS];
static ListedNames listings[SEARCH_SLOTS];
static SearchPhase phases[SEARCH_SLOTS];
static Unnoted unnoted[SEARCH_SLOTS];
static void *(*search_memory)(void *block, size_t size);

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
		listings[slot].reallocate = search_memory;
		begin_listing(&listings[slot]);
		phases[slot] = NOTING;
		unnoted[slot].held = false;
		SearchState state = read_state(record);
		state.held = static_cast<unsigned char>(slot + 1);
		write_state(record, state);
		return slot;
	}
	return -1;
}

// The fields of a record's search state, read where they stand: a copy of
// the whole state on every match would cost more than the rest of the step.
static unsigned char state_byte(const FindRecord *record, size_t offset)
{
	return record->search_state[offset];
}

static const char *search_template_of(const FindRecord *record)
{
	return reinterpret_cast<const char *>(record->search_state) + offsetof(SearchState, search_template);
}

int held_search_slot(const FindRecord *record)
{
	unsigned char held = state_byte(record, offsetof(SearchState, held));
	if (held == 0 || held > SEARCH_SLOTS || owners[held - 1] != record)
		return -1;
	return held - 1;
}

// Whether an entry of `attribute` is listed by a search of search
// attribute `asked`: hidden, system and directory entries only when it asks.
static bool attribute_listed(unsigned char asked, unsigned char attribute)
{
	unsigned char excluded = static_cast<unsigned char>((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~asked);
	return (attribute & excluded) == 0;
}

// Reads from the host with `read` the next match of the search `record`
// holds in slot `slot`: a DOS name its template matches, of an attribute it
// lists, into `capitals` and `*attribute`; false when the directory has no
// more.
static bool read_match(const FindRecord *record, int slot, ReadEntry read, char capitals[DOS_NAME_MAX + 1],
		       unsigned char *attribute)
{
	const char *search_template = search_template_of(record);
	unsigned char asked = state_byte(record, offsetof(SearchState, attribute));
	HostEntry entry;
	while (read(slot, &entry)) {
		if (!match_dos_name(search_template, entry.name, capitals))
			continue;
		*attribute = entry.look_up != nullptr ? entry.look_up(slot, entry.name) : entry.attribute;
		if (attribute_listed(asked, *attribute))
			return true;
	}
	return false;
}

// Notes every match of the directory of the search in slot `slot`, then
// decides which are listed. Where one cannot be noted, it is kept aside
// and the search gives the rest unnoted, once it has given the noted ones.
static void note_matches(const FindRecord *record, int slot, ReadEntry read)
{
	Unnoted *aside = &unnoted[slot];
	while (read_match(record, slot, read, aside->capitals, &aside->attribute)) {
		if (!note_match(&listings[slot], aside->capitals, aside->attribute)) {
			aside->held = true;
			break;
		}
	}
	decide_listing(&listings[slot]);
}

// The next match of the search in slot `slot` into `capitals` and
// `*attribute`; false when there is none.
static bool give_match(const FindRecord *record, int slot, ReadEntry read, char capitals[DOS_NAME_MAX + 1],
		       unsigned char *attribute)
{
	if (phases[slot] == NOTING) {
		note_matches(record, slot, read);
		phases[slot] = GIVING;
	}
	if (phases[slot] == GIVING) {
		if (next_listed(&listings[slot], capitals, attribute))
			return true;
		if (!unnoted[slot].held)
			return false;
		phases[slot] = GIVING_UNNOTED;
		unnoted[slot].held = false;
		memcpy(capitals, unnoted[slot].capitals, DOS_NAME_MAX + 1);
		*attribute = unnoted[slot].attribute;
		return true;
	}
	return read_match(record, slot, read, capitals, attribute);
}

int next_match(FindRecord *record, ReadEntry read)
{
	int slot = held_search_slot(record);
	if (slot < 0)
		return -1;
	if (!give_match(record, slot, read, record->name, &record->attribute)) {
		release_search(record);
		return -1;
	}
	record->time = 0;
	record->date = 0;
	record->size = 0;
	return 0;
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

void set_search_memory(void *(*reallocate)(void *block, size_t size))
{
	for (int slot = 0; slot < SEARCH_SLOTS; slot++)
		if (owners[slot] == nullptr)
			end_listing(&listings[slot]);
	search_memory = reallocate;
}
