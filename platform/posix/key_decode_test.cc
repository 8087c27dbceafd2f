// Decoding terminal key sequences into DOS key codes.
#include "platform/posix/key_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes all of `input` as read_key would with nothing more to come; the
// codes given out in order.
std::vector<int> decode_all(const std::string &input)
{
	std::vector<int> codes;
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(input.data());
	size_t at = 0;
	while (at < input.size()) {
		KeyDecode key = decode_key(bytes + at, input.size() - at, false);
		EXPECT_GT(key.consumed, 0u);
		if (key.consumed == 0)
			break;
		for (int i = 0; i < key.count; i++)
			codes.push_back(key.codes[i]);
		at += key.consumed;
	}
	return codes;
}

struct SequenceCase {
	const char *bytes;
	int scan;
};

TEST(KeyDecode, CursorAndFunctionKeysGiveZeroThenTheirScanCode)
{
	const SequenceCase cases[] = {
		{"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[D", 0x4b}, {"\x1b[C", 0x4d},
		{"\x1bOA", 0x48}, {"\x1b[H", 0x47}, {"\x1b[F", 0x4f}, {"\x1b[1~", 0x47}, {"\x1b[4~", 0x4f},
		{"\x1b[5~", 0x49}, {"\x1b[6~", 0x51}, {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53},
		{"\x1bOP", 0x3b}, {"\x1bOQ", 0x3c}, {"\x1bOR", 0x3d}, {"\x1bOS", 0x3e}, {"\x1b[15~", 0x3f},
		{"\x1b[17~", 0x40}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
		{"\x1b[[A", 0x3b}, {"\x1b[[E", 0x3f}, {"\x1b[1;5A", 0x48}, {"\x1b[3;2~", 0x53},
	};
	for (const SequenceCase &c : cases)
		EXPECT_EQ(decode_all(c.bytes), (std::vector<int>{0, c.scan})) << c.bytes + 1;
}

TEST(KeyDecode, PlainBytesAreGivenAsTheyStand)
{
	EXPECT_EQ(decode_all("Dd\r\x03 "), (std::vector<int>{'D', 'd', 13, 3, ' '}));
	EXPECT_EQ(decode_all(std::string("\0\xff", 2)), (std::vector<int>{0, 255}));
}

TEST(KeyDecode, LoneEscapeWaitsForMoreThenIsTwentySeven)
{
	const unsigned char esc[] = {0x1b};
	EXPECT_EQ(decode_key(esc, 1, true).consumed, 0u);
	KeyDecode alone = decode_key(esc, 1, false);
	EXPECT_EQ(alone.consumed, 1u);
	ASSERT_EQ(alone.count, 1);
	EXPECT_EQ(alone.codes[0], 27);
	EXPECT_EQ(decode_all("\x1bx"), (std::vector<int>{27, 'x'}));
}

TEST(KeyDecode, UnfinishedSequenceGivesItsBytesBack)
{
	const unsigned char partial[] = {0x1b, '[', '1', '5'};
	EXPECT_EQ(decode_key(partial, sizeof partial, true).consumed, 0u);
	EXPECT_EQ(decode_all("\x1b[15"), (std::vector<int>{27, '[', '1', '5'}));
}

TEST(KeyDecode, UnknownCompleteSequenceIsConsumedWhole)
{
	EXPECT_EQ(decode_all("\x1b[99~x"), (std::vector<int>{'x'}));
	EXPECT_EQ(decode_all("\x1b[?1;2cx"), (std::vector<int>{'x'}));
}

TEST(KeyDecode, OverlongSequenceIsNotHeldForever)
{
	std::string input = "\x1b[" + std::string(40, '1');
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(input.data());
	KeyDecode key = decode_key(bytes, input.size(), true);
	EXPECT_EQ(key.consumed, 1u);
	EXPECT_EQ(key.codes[0], 27);
}

} // namespace
