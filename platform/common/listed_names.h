// The DOS names one search has listed, so that host names differing only in
// letter case are listed once, the first spelling met standing for its
// twins; the same on every host; not for the program.
//
// It is decided from what the search itself has seen, in its one pass, so
// it holds on filesystems that ignore case (where a lookup of another
// spelling finds the same file) and costs no call per entry:
//   - the names listed from host names not in capitals are kept exactly;
//   - the names listed from host names in capitals go into a fixed-size
//     filter (a Bloom filter), so a drive of capital names costs no memory
//     that grows with the directory.
// A capital name is new unless the exact set holds it. A name not in
// capitals is new unless the exact set holds it or the filter says its
// capital spelling may have been listed and the host confirms that this
// spelling is another entry that the search lists.
#ifndef QEL_PLATFORM_COMMON_LISTED_NAMES_H
#define QEL_PLATFORM_COMMON_LISTED_NAMES_H

#include "platform/common/dos_names.h"

#include <cstddef>
#include <cstdint>

enum { FILTER_WORDS = 8192 }; // 64 KiB of filter

// The exact set: the names in one growing array, found through an
// open-addressed table of slots, each 8 bits of the name's hash and 24 bits
// of 1 + its place in the array (0: empty), so that a look-up reads the
// names themselves only when the hash bits agree.
struct FoldedName {
	char bytes[DOS_NAME_MAX]; // NUL-padded
};

struct ListedNames {
	FoldedName *names;
	uint32_t count;
	uint32_t capacity;
	uint32_t *slots;
	uint32_t slot_count; // a power of two, at least twice `count`
	bool filter_used;
	uint64_t filter[FILTER_WORDS];
};

/// Empties `names` for a new search, keeping nothing from an earlier one.
void begin_listing(ListedNames *names);

/// Lets go of the memory `names` holds.
void end_listing(ListedNames *names);

/// How the host tells whether the capital spelling of a name not in
/// capitals is another entry of the directory that the search lists.
typedef bool (*OtherSpellingListed)(void *context);

/// True when the match `capitals` (NUL-padded to DOS_NAME_MAX bytes, as
/// match_dos_name gives it; `in_capitals`: the host name already was that
/// form) is the first of its DOS name in this search, and notes it;
/// `other_listed` is asked only when the filter cannot tell. Where no
/// memory can be had to note a name, it is listed unnoted: a twin of it
/// might then be listed too, but no name is ever lost.
bool list_once(ListedNames *names, const char *capitals, bool in_capitals, OtherSpellingListed other_listed,
	       void *context);

#endif
