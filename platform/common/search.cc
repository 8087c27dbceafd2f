// File searches as DOS keeps them: the template, the search attribute and
// the slot of the host's search live in the FindRecord's 21 bytes of search
// state, and each slot is owned by one record, so a record that starts a
// new search first lets go of its old one. Each slot also keeps the DOS
// names its search has listed, so that each is listed once. A host only
// reads its directory and says what each entry is; take_entry decides.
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

static const FindRecord *owners[SEARCH_SLOTS];
static ListedNames listings[SEARCH_SLOTS];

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

// Puts a match into `record`: its name, in capitals and NUL-padded as
// match_dos_name gives it, and its attribute; time, date and size 0.
static void report_match(FindRecord *record, const char *capitals, unsigned char attribute)
{
	record->attribute = attribute;
	record->time = 0;
	record->date = 0;
	record->size = 0;
	memcpy(record->name, capitals, DOS_NAME_MAX);
	record->name[DOS_NAME_MAX] = '\0';
}

bool take_entry(FindRecord *record, const HostEntry &entry)
{
	int slot = held_search_slot(record);
	SearchState state = read_state(record);
	char capitals[DOS_NAME_MAX + 1];
	if (slot < 0 || !match_dos_name(state.search_template, entry.name, capitals))
		return false;
	unsigned char attribute = entry.look_up != nullptr ? entry.look_up(slot, entry.name) : entry.attribute;
	if (!attribute_listed(state, attribute) || !list_once(&listings[slot], capitals))
		return false;
	report_match(record, capitals, attribute);
	return true;
}

void release_search(FindRecord *record)
{
	int slot = held_search_slot(record);
	if (slot >= 0) {
		host_end_search(slot);
		end_listing(&listings[slot]);
		owners[slot] = nullptr;
	}
	SearchState state = read_state(record);
	state.held = 0;
	write_state(record, state);
}
