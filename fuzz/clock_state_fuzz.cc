// Fuzz target: any state file content gives an offset a DOS date can have,
// or 0, and a kept offset reads back as itself.
#include "platform/common/clock_state.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	long long offset = parse_clock_state(reinterpret_cast<const char *>(data), size);
	if (offset > CLOCK_OFFSET_LIMIT || offset < -CLOCK_OFFSET_LIMIT)
		abort();
	char text[CLOCK_STATE_MAX];
	size_t length = format_clock_state(offset, text);
	if (length >= CLOCK_STATE_MAX || parse_clock_state(text, length) != offset)
		abort();
	return 0;
}
