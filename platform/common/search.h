// File searches as DOS keeps them, the same on every host: the search state
// inside a FindRecord, the search slots records own, and what becomes of
// each entry a host's directory gives; not for the program.
#ifndef QEL_PLATFORM_COMMON_SEARCH_H
#define QEL_PLATFORM_COMMON_SEARCH_H

#include "platform/dos.h"

#include <cstddef>

enum { SEARCH_SLOTS = 16 };

/// Splits a DOS path at its last separator: the directory part goes to
/// `directory` ("" when there is none); the name part is given back.
const char *split_dos_path(const char *path, char *directory, size_t size);

/// Starts the search state of `record` for `pattern` with search
/// `attribute`, letting go of any search it held; the pattern's directory
/// part goes to `directory`. False when the name part holds a character no
/// DOS name can.
bool begin_search(FindRecord *record, const char *pattern, int attribute, char *directory, size_t size);

/// Gives `record` a free search slot; the slot, or -1 when all are taken.
int claim_search_slot(FindRecord *record);

/// The search slot `record` holds, or -1.
int held_search_slot(const FindRecord *record);

/// How a host finds the attribute of an entry its directory does not tell:
/// the DOS attribute of host name `name` in the directory of search slot `slot`.
typedef unsigned char (*AttributeLookUp)(int slot, const char *name);

// What a host's directory says of one entry: its host name, and its DOS
// attribute, or where the directory does not tell it, how to find it.
struct HostEntry {
	const char *name;
	unsigned char attribute;
	AttributeLookUp look_up; // when not null, asked for a matching name only
};

/// How a host reads its directory: the next entry of the search in slot
/// `slot` into `*entry` (its name valid until the next read); false at the end.
typedef bool (*ReadEntry)(int slot, HostEntry *entry);

/// Reads the entries of the search `record` holds with `read` up to its
/// next match: 0, with `record` holding the match (its name in capitals, its
/// attribute; time, date and size 0); -1 when there is none, the search then
/// let go of. A match is a DOS name the template matches, of an attribute
/// the search lists (hidden, system and directory entries only when its
/// search attribute asks), the first of its DOS name in the search
/// (listed_names.h).
int next_match(FindRecord *record, ReadEntry read);

/// Lets go of the search slot `record` holds, if any (host_end_search).
void release_search(FindRecord *record);

/// For tests: lets go of the memory that searches no longer running keep,
/// and takes the memory of later searches from `reallocate` (as realloc;
/// nullptr: realloc itself).
void set_search_memory(void *(*reallocate)(void *block, size_t size));

// Defined by each host.

/// Ends the host's search in `slot` (closes its directory stream or handle).
void host_end_search(int slot);

#endif
