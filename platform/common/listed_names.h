// The matches of one search and which of them are listed, so that host
// names differing only in letter case are listed once, the first spelling
// met standing for its twins; the same on every host; not for the program.
//
// It is decided from an exact record of every match the search has met, in
// capitals, whatever the spelling it was met in, and from nothing else: no
// filter, no look-up, no question to the host. Two entries of one directory
// listing are two entries, so a DOS name met again is a twin (one file
// under two spellings, as hard links, included); a filesystem that ignores
// case lists each file once anyway. So it holds on every filesystem and at
// any size, and costs no call per entry.
//
// The matches are noted in the order the directory gives them, then
// decided all at once: a key of each (32 bits of its name's hash above its
// place) is written straight into one of 256 parts by its top byte, and
// each part sorted on its own, so that names met twice stand side by side,
// the first place of each first. Every step reads and writes its memory in
// order, or within a part that fits the caches: a directory of a million
// names costs no wait on memory per name, as a table looked up at random
// would. Memory: 13 bytes a match noted, in blocks of 256 that never move,
// and 8 bytes of its key, and while
// they are sorted 8 bytes for each key of the largest of the 256 parts, so
// some 21 bytes a match, whatever the spellings. A record keeps its memory
// from one search to the next, which takes none until it meets more matches
// than the largest earlier one.
#ifndef QEL_PLATFORM_COMMON_LISTED_NAMES_H
#define QEL_PLATFORM_COMMON_LISTED_NAMES_H

#include "platform/common/dos_names.h"

#include <cstddef>
#include <cstdint>

// A match noted: its DOS name in capitals, NUL-padded, and its attribute
// (with a mark above DOS's bits once it is found a twin of an earlier one).
struct NotedMatch {
	char capitals[DOS_NAME_MAX];
	unsigned char attribute;
};

enum { BLOCK_MATCHES = 256 };

struct ListedNames {
	NotedMatch **blocks;     // each of BLOCK_MATCHES matches, in the order noted
	uint32_t block_count;    // blocks held (kept from one search to the next)
	uint32_t block_places;   // places in `blocks`
	uint32_t count;          // matches noted
	uint32_t next;     // the next match to give, once decided
	uint64_t *keys;
	uint32_t key_capacity;
	uint64_t *scratch; // for sorting one part of the keys
	uint32_t scratch_capacity;
	// Where the memory comes from: realloc, unless a test gives less.
	void *(*reallocate)(void *block, size_t size);
};

/// Empties `names` for a new search, keeping no match of an earlier one but
/// the memory it took (each new page of memory costs the host a fault).
void begin_listing(ListedNames *names);

/// Lets go of the memory `names` holds.
void end_listing(ListedNames *names);

/// Notes the match `capitals` (NUL-padded to DOS_NAME_MAX bytes, as
/// match_dos_name gives it) of `attribute`, in the order the search meets
/// its matches; false when it cannot be noted (no memory, or 16,777,215
/// matches noted already): the search then gives it and the matches after
/// it unnoted, once it has given the noted ones.
bool note_match(ListedNames *names, const char *capitals, unsigned char attribute);

/// Decides which of the matches noted are the first of their DOS name,
/// once they are all noted. Where no memory can be had for the keys, every
/// match is listed: a twin might then be listed too, but no name is ever
/// lost.
void decide_listing(ListedNames *names);

/// The next match decided to be listed, in the order they were noted, into
/// `capitals` (NUL-padded, DOS_NAME_MAX + 1 bytes) and `*attribute`; false
/// when none is left.
bool next_listed(ListedNames *names, char capitals[DOS_NAME_MAX + 1], unsigned char *attribute);

#endif
