// File searches as DOS keeps them, the same on every host: the search state
// inside a FindRecord and the search slots records own; not for the program.
#ifndef QEL_PLATFORM_COMMON_SEARCH_H
#define QEL_PLATFORM_COMMON_SEARCH_H

#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/listed_names.h"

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

/// True when host name `name` is a DOS name that the template of the search
/// `record` holds matches, with its capital form in `capitals` and
/// `*in_capitals` telling whether the host name already was that form.
bool name_matches(const FindRecord *record, const char *name, char capitals[DOS_NAME_MAX + 1], bool *in_capitals);

/// True when an entry of `attribute` is listed by the search `record` holds:
/// hidden, system and directory entries only when its search attribute asks.
bool attribute_matches(const FindRecord *record, unsigned char attribute);

/// True when the match `capitals` of the search `record` holds is the first
/// of its DOS name in that search (see listed_names.h), and notes it.
bool first_of_its_name(FindRecord *record, const char *capitals, bool in_capitals, OtherSpellingListed other_listed,
		       void *context);

/// Puts a match into `record`: its name, in capitals and NUL-padded as
/// name_matches gives it, and its attribute; time, date and size 0.
void report_match(FindRecord *record, const char *capitals, unsigned char attribute);

/// Lets go of the search slot `record` holds, if any (host_end_search).
void release_search(FindRecord *record);

// Defined by each host.

/// Ends the host's search in `slot` (closes its directory stream or handle).
void host_end_search(int slot);

#endif
