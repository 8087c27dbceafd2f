// The clock state file's text.
#include "platform/common/clock_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

long long parse(const std::string &text)
{
	return parse_clock_state(text.data(), text.size());
}

TEST(ClockState, RoundTripsOffsets)
{
	for (long long offset : {0LL, 1LL, -1LL, 86400LL, -3600LL * 24 * 365 * 40, CLOCK_OFFSET_LIMIT}) {
		char text[CLOCK_STATE_MAX];
		size_t length = format_clock_state(offset, text);
		EXPECT_EQ(parse_clock_state(text, length), offset);
	}
}

TEST(ClockState, AnythingElseIsOffsetZero)
{
	const char *cases[] = {"", "offset", "offset \n", "offset 12", "offset 12\n\n", "offset x12\n",
			       "offset 12x\n", "Offset 12\n", "offset  12\n", "offset --1\n",
			       "offset 99999999999999999999999\n", "offset 6400000000\n", "\0\0\0\0\0\0\0\0\0\0\0"};
	for (const char *text : cases)
		EXPECT_EQ(parse(text), 0) << text;
	EXPECT_EQ(parse(std::string("offset 5\0\n", 10)), 0);
}

} // namespace
