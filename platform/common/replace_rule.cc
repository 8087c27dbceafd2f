// The order and timing of the tries that put a finished catalogue in place
// (replace_rule.h), the same on every host.
#include "platform/common/replace_rule.h"

enum { FIRST_LONG_PAUSE_MS = 100 };

int retry_pause(int number)
{
	if (number <= 0)
		return 0;
	if (number <= SHORT_TRIES)
		return SHORT_PAUSE_MS;
	int waited = SHORT_TRIES * SHORT_PAUSE_MS;
	int pause = FIRST_LONG_PAUSE_MS;
	for (int n = SHORT_TRIES + 1; n < number && waited < RETRY_BOUND_MS; n++) {
		waited += pause;
		pause *= 2;
	}
	if (waited >= RETRY_BOUND_MS)
		return 0;
	return pause < RETRY_BOUND_MS - waited ? pause : RETRY_BOUND_MS - waited;
}

// A refusal by a holder is waited out through the short retry before the
// catalogue is rewritten in place, since a replace keeps a reader's view
// whole; any other refusal goes to the rewrite at once. After an I/O error
// the catalogue is never rewritten in place: the old list stays whole.
Placed place_new_list(const PlaceSteps &steps)
{
	bool may_replace = steps.replace != nullptr;
	bool may_rewrite = steps.rewrite != nullptr;
	for (int number = 0;; number++) {
		if (number > 0) {
			int pause = retry_pause(number);
			if (pause == 0)
				return NOT_PLACED;
			steps.pause(pause);
		}
		if (may_replace) {
			TryResult result = steps.replace(steps.context);
			if (result == TRY_DONE)
				return PLACED_BY_REPLACE;
			if (result == TRY_FAILED)
				return NOT_PLACED;
			may_replace = result == TRY_HELD || result == TRY_IO_ERROR;
			if (result == TRY_IO_ERROR)
				may_rewrite = false;
		}
		if (may_rewrite && (!may_replace || number >= SHORT_TRIES)) {
			TryResult result = steps.rewrite(steps.context);
			if (result == TRY_DONE)
				return PLACED_IN_PLACE;
			if (result == TRY_FAILED || result == TRY_IO_ERROR)
				return NOT_PLACED;
			may_rewrite = result == TRY_HELD;
		}
		if (!may_replace && !may_rewrite)
			return NOT_PLACED;
	}
}
