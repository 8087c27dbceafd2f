// The DOS clock's state file: the offset of the DOS clock from the host's.
#ifndef QEL_PLATFORM_COMMON_CLOCK_STATE_H
#define QEL_PLATFORM_COMMON_CLOCK_STATE_H

#include <cstddef>

enum { CLOCK_STATE_MAX = 64 };

// Offsets beyond this many seconds (about 200 years) cannot be a DOS date.
constexpr long long CLOCK_OFFSET_LIMIT = 200LL * 366 * 24 * 3600;

/// The offset in seconds that the state file text `text` of `length` bytes
/// holds ("offset N" and a line end); 0 for anything else.
long long parse_clock_state(const char *text, size_t length);

/// Writes the state file text for `offset` into `out`; its length.
size_t format_clock_state(long long offset, char out[CLOCK_STATE_MAX]);

#endif
