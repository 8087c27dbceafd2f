// The clock state file holds one line, "offset N": the DOS clock runs N
// seconds ahead of the host's local time (behind for a negative N).
#include "platform/common/clock_state.h"

#include <cstdio>
#include <cstring>

static const char state_key[] = "offset ";

long long parse_clock_state(const char *text, size_t length)
{
	size_t key_length = sizeof state_key - 1;
	if (length < key_length + 2 || memcmp(text, state_key, key_length) != 0)
		return 0;
	size_t i = key_length;
	bool negative = text[i] == '-';
	if (negative)
		i++;
	long long value = 0;
	size_t digits = 0;
	for (; i < length && text[i] >= '0' && text[i] <= '9'; i++, digits++) {
		value = value * 10 + (text[i] - '0');
		if (value > CLOCK_OFFSET_LIMIT)
			return 0;
	}
	if (digits == 0 || i + 1 != length || text[i] != '\n')
		return 0;
	return negative ? -value : value;
}

size_t format_clock_state(long long offset, char out[CLOCK_STATE_MAX])
{
	return static_cast<size_t>(snprintf(out, CLOCK_STATE_MAX, "%s%lld\n", state_key, offset));
}
