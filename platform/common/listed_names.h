// The DOS names one search has listed, so that host names differing only in
// letter case are listed once, the first spelling met standing for its
// twins; the same on every host; not for the program.
//
// It is an exact record of every name the search has listed, in capitals,
// whatever the spelling it was met in, and the rule is decided from it
// alone: no filter, no look-up, no question to the host. Two entries of one
// directory listing are two entries, so a DOS name met again is a twin
// (one file under two spellings, as hard links, included); a filesystem
// that ignores case lists each file once anyway. So it holds on every
// filesystem and at any size, and costs no call per entry.
//
// The names stand in blocks of BLOCK_NAMES, found through an open-addressed
// table of slots, each 8 bits of the name's hash and 24 bits of 1 + its
// place (0: empty), so that a look-up reads a name's bytes only when those
// 8 bits agree. The table doubles once 3/4 full, in place where the host's
// allocator can (its pages kept), and is set up anew from the blocks.
// Memory: 12 bytes a name in the blocks, the last one filled in part, and
// at most 8/3 slots (11 bytes) a name once the table has doubled; where the
// allocator must copy the table to double it, the old and the new one are
// held at once for that moment (16 bytes a name). So at most 28 bytes a
// name at any time, beyond the 3 KiB of the block being filled. A record
// keeps its memory from one search to the next, which takes none until it
// has listed more names than the largest earlier one. Names being decided
// can have their slots fetched early (expect_name): in a directory of a
// million names the table is far larger than any cache.
#ifndef QEL_PLATFORM_COMMON_LISTED_NAMES_H
#define QEL_PLATFORM_COMMON_LISTED_NAMES_H

#include "platform/common/dos_names.h"

#include <cstddef>
#include <cstdint>

enum { BLOCK_NAMES = 256 };

struct FoldedName {
	char bytes[DOS_NAME_MAX]; // in capitals, NUL-padded
};

struct ListedNames {
	FoldedName **blocks;     // each of BLOCK_NAMES names
	uint32_t block_capacity; // places in `blocks`
	uint32_t count;          // names noted
	uint32_t *slots;
	uint32_t slot_count; // 0, or a power of two above 4/3 of `count` while it could grow
	uint32_t grow_at;    // the count past which it grows: 3/4 of it, or never again
	// Where the memory comes from: realloc, unless a test gives less.
	void *(*reallocate)(void *block, size_t size);
};

/// Empties `names` for a new search, keeping no name of an earlier one but
/// the memory it took, so that a search of no more names than an earlier
/// one takes none (each new page of memory costs the host a fault).
void begin_listing(ListedNames *names);

/// Lets go of the memory `names` holds.
void end_listing(ListedNames *names);

/// Fetches early, where the host allows it, the part of the record that
/// list_once will read for `capitals` (as list_once takes it).
void expect_name(const ListedNames *names, const char *capitals);

/// True when the match `capitals` (NUL-padded to DOS_NAME_MAX bytes, as
/// match_dos_name gives it) is the first of its DOS name in this search,
/// and notes it. Where no memory can be had to note a name, it is listed
/// unnoted: a later twin of it might then be listed too, but no name is
/// ever lost.
bool list_once(ListedNames *names, const char *capitals);

#endif
