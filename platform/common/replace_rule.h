// How a finished catalogue takes the old one's place, the same on every
// host: the replace (a rename of the new file over the old one) first; the
// rewrite in place, as DOS's "w+" did, where the replace is refused; both
// again with back-off while a holder allows neither; the old catalogue
// whole where neither can be done. The host says what each try came to;
// the order and timing of the tries are decided here. Not for the program.
#ifndef QEL_PLATFORM_COMMON_REPLACE_RULE_H
#define QEL_PLATFORM_COMMON_REPLACE_RULE_H

// What one try of the replace or of the rewrite in place came to.
enum TryResult {
	TRY_DONE,     // done: the catalogue holds the new list
	TRY_HELD,     // refused while another program holds the file: may pass
	TRY_REFUSED,  // refused for good (rights, or not a file DOS would write)
	TRY_IO_ERROR, // an I/O error: worth trying again, but never in place
	TRY_FAILED,   // a full disk, a failed write, the new file gone: no more tries
};

// The host's two ways of putting the new list in place, and its pause.
struct PlaceSteps {
	TryResult (*replace)(void *context); // nullptr where no new file could be made
	TryResult (*rewrite)(void *context); // nullptr where there is no old file to rewrite
	void (*pause)(int milliseconds);
	void *context;
};

enum Placed { NOT_PLACED, PLACED_BY_REPLACE, PLACED_IN_PLACE };

enum {
	SHORT_TRIES = 10,       // replaces refused by a holder before the first rewrite in place...
	SHORT_PAUSE_MS = 20,    // ...this far apart: 0.2 s
	RETRY_BOUND_MS = 2000,  // every try over after about this long
};

/// The pause in milliseconds before try `number` (1 for the second try,
/// and so on): 20 ms for the short retry, then doubling from 100 ms, cut
/// so that the pauses come to RETRY_BOUND_MS in all; 0 when no try is left.
int retry_pause(int number);

/// Puts the new list in place by `steps`: the replace, tried again while a
/// holder refuses it (an I/O error too, within the same bound); the rewrite
/// in place once the replace is refused for good, or has been refused by a
/// holder through the short retry, or cannot be tried; both again with
/// back-off while either may still pass. How it was placed, or NOT_PLACED.
Placed place_new_list(const PlaceSteps &steps);

#endif
