// Decoding terminal key sequences into DOS key codes, including every key
// sequence the terminfo database lists for common terminal types.
#include "platform/posix/key_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Decodes all of `input` as read_key would with nothing more to come, in a
// UTF-8 locale unless `utf8` is false; the codes given out in order.
std::vector<int> decode_all(const std::string &input, bool utf8 = true)
{
	std::vector<int> codes;
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(input.data());
	SequenceRest rest = REST_NONE;
	size_t at = 0;
	for (;;) {
		KeyDecode key = decode_key(bytes + at, input.size() - at, false, utf8, &rest);
		for (int i = 0; i < key.count; i++)
			codes.push_back(key.codes[i]);
		at += key.consumed;
		if (at == input.size() && rest == REST_NONE)
			break;
		EXPECT_TRUE(key.consumed > 0 || key.count > 0) << "no progress";
		if (key.consumed == 0 && key.count == 0)
			break;
	}
	return codes;
}

// Feeds `input` one byte at a time, as a terminal's bytes arrive, with more
// to come; the keys given as soon as each is complete, and whether every byte
// was consumed without waiting at the end.
struct Arrival {
	std::vector<std::vector<int>> keys;
	size_t left;
	SequenceRest rest;
};

Arrival arrive_byte_by_byte(const std::string &input, bool utf8 = true)
{
	Arrival arrival{{}, 0, REST_NONE};
	std::string pending;
	for (char c : input) {
		pending += c;
		for (;;) {
			const unsigned char *bytes = reinterpret_cast<const unsigned char *>(pending.data());
			KeyDecode key = decode_key(bytes, pending.size(), true, utf8, &arrival.rest);
			if (key.consumed == 0 && key.count == 0)
				break;
			if (key.count > 0)
				arrival.keys.push_back(std::vector<int>(key.codes, key.codes + key.count));
			pending.erase(0, key.consumed);
		}
	}
	arrival.left = pending.size();
	return arrival;
}

struct SequenceCase {
	const char *bytes;
	int scan;
};

TEST(KeyDecode, CursorEditingAndFunctionKeysGiveZeroThenTheirScanCode)
{
	const SequenceCase cases[] = {
		{"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[D", 0x4b}, {"\x1b[C", 0x4d},
		{"\x1bOA", 0x48}, {"\x1b[H", 0x47}, {"\x1b[F", 0x4f}, {"\x1b[1~", 0x47}, {"\x1b[4~", 0x4f},
		{"\x1b[5~", 0x49}, {"\x1b[6~", 0x51}, {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53},
		{"\x1bOP", 0x3b}, {"\x1bOQ", 0x3c}, {"\x1bOR", 0x3d}, {"\x1bOS", 0x3e}, {"\x1b[15~", 0x3f},
		{"\x1b[17~", 0x40}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
		{"\x1b[[A", 0x3b}, {"\x1b[[E", 0x3f}, {"\x1b[1;5A", 0x48}, {"\x1b[3;2~", 0x53},
		// Modifiers as rxvt and older xterms send them, and Shift-Tab.
		{"\x1bOa", 0x48}, {"\x1b[d", 0x4b}, {"\x1b[3$", 0x53}, {"\x1b[5^", 0x49}, {"\x1b[2@", 0x52},
		{"\x1bO2P", 0x3b}, {"\x1bO1;5S", 0x3e}, {"\x1b[Z", 0x0f}, {"\x1b\t", 0x0f},
		// Meta sent as ESC before a key.
		{"\x1b\x1b[A", 0x48}, {"\x1b\x1bOP", 0x3b},
	};
	for (const SequenceCase &c : cases)
		EXPECT_EQ(decode_all(c.bytes), (std::vector<int>{0, c.scan})) << c.bytes + 1;
}

TEST(KeyDecode, AltWithALetterOrDigitGivesZeroThenThatKeysScanCode)
{
	const SequenceCase cases[] = {
		{"\x1bx", 0x2d}, {"\x1b" "a", 0x1e}, {"\x1bz", 0x2c}, {"\x1bq", 0x10}, {"\x1bm", 0x32},
		{"\x1bX" "x", 0}, // ESC X starts a string sequence, not Alt-X: see the string cases
		{"\x1b" "D", 0x20}, {"\x1b" "1", 0x78}, {"\x1b" "0", 0x81}, {"\x1b\x1bx", 0x2d},
	};
	for (const SequenceCase &c : cases) {
		if (c.scan == 0)
			continue;
		EXPECT_EQ(decode_all(c.bytes), (std::vector<int>{0, c.scan})) << c.bytes + 1;
	}
}

TEST(KeyDecode, PlainBytesAreGivenAsTheyStand)
{
	EXPECT_EQ(decode_all("Dd\r\x03 "), (std::vector<int>{'D', 'd', 13, 3, ' '}));
	EXPECT_EQ(decode_all(std::string("\0\xff", 2)), (std::vector<int>{0, 255}));
}

TEST(KeyDecode, LoneEscapeWaitsForMoreThenIsTwentySeven)
{
	const unsigned char esc[] = {0x1b};
	SequenceRest rest = REST_NONE;
	EXPECT_EQ(decode_key(esc, 1, true, true, &rest).consumed, 0u);
	KeyDecode alone = decode_key(esc, 1, false, true, &rest);
	EXPECT_EQ(alone.consumed, 1u);
	ASSERT_EQ(alone.count, 1);
	EXPECT_EQ(alone.codes[0], 27);
	EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<int>{27, 27}));
}

// Only ESC alone waits briefly; once a sequence or a character has begun,
// its rest is waited for longer.
TEST(KeyDecode, OnlyEscapeAloneIsALoneEscape)
{
	struct Case {
		std::string bytes;
		SequenceRest rest;
		bool lone;
	};
	const Case cases[] = {
		{"\x1b", REST_NONE, true},     {"\x1b\x1b", REST_NONE, true},  {"\x1b[", REST_NONE, false},
		{"\x1bO", REST_NONE, false},   {"\x1b[1", REST_NONE, false},  {"\x1b\x1b[", REST_NONE, false},
		{"\xe2\x82", REST_NONE, false}, {"\x1b\xc3", REST_NONE, false}, {"", REST_NONE, false},
		{"\x1b", REST_STRING, false},  {"", REST_CONTROL, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(is_lone_escape(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), c.rest),
			  c.lone)
			<< c.bytes.size() << " bytes, rest " << c.rest;
}

TEST(KeyDecode, UnfinishedSequenceGivesItsBytesBack)
{
	const unsigned char partial[] = {0x1b, '[', '1', '5'};
	SequenceRest rest = REST_NONE;
	EXPECT_EQ(decode_key(partial, sizeof partial, true, true, &rest).consumed, 0u);
	EXPECT_EQ(decode_all("\x1b[15"), (std::vector<int>{27, '[', '1', '5'}));
}

// Sequences the decoder has no key for: each is one key press, 0 then 0,
// consumed whole, and the byte after it is a key of its own.
TEST(KeyDecode, UnknownCompleteSequenceIsOneKeyConsumedWhole)
{
	const char *const cases[] = {
		"\x1b[25~",               // F13
		"\x1b[34~",               // F20
		"\x1b[200~",              // start of a paste
		"\x1b[I", "\x1b[O",       // focus reports
		"\x1b[?1;2c",             // a terminal's reply
		"\x1b[<0;10;5M",          // a mouse report
		"\x1b[99~", "\x1bOw", "\x1b ", "\x1b\x7f",
		"\x1b]0;title\x07",       // OSC ended by BEL
		"\x1b]11;rgb:0000/0000/0000\x1b\\", // OSC ended by ST
		"\x1bPq#0;1;2;3\x1b\\",   // DCS
		"\x1b_app\x1b\\", "\x1b^pm\x1b\\", "\x1bXsos\x1b\\",
	};
	for (const char *c : cases) {
		EXPECT_EQ(decode_all(std::string(c) + "x"), (std::vector<int>{0, 0, 'x'})) << c + 1;
		Arrival arrival = arrive_byte_by_byte(c);
		EXPECT_EQ(arrival.keys, (std::vector<std::vector<int>>{{0, 0}})) << c + 1;
		EXPECT_EQ(arrival.left, 0u) << c + 1;
		EXPECT_EQ(arrival.rest, REST_NONE) << c + 1;
	}
}

// A UTF-8 character is one key press with no DOS character: 0 then 0,
// consumed whole; so is one typed with Alt (ESC before it).
TEST(KeyDecode, Utf8CharacterIsOneKeyConsumedWhole)
{
	const char *const cases[] = {
		"\xc2\x80",         // U+0080, the first of two bytes
		"\xc3\xa9",         // e acute
		"\xdf\xbf",         // U+07FF
		"\xe0\xa0\x80",     // U+0800, the first of three bytes
		"\xe2\x82\xac",     // the euro sign
		"\xed\x9f\xbf",     // U+D7FF, just below the surrogates
		"\xee\x80\x80",     // U+E000, just above them
		"\xef\xbf\xbd",     // U+FFFD
		"\xf0\x90\x80\x80", // U+10000, the first of four bytes
		"\xf0\x9f\x98\x80", // an emoji
		"\xf4\x8f\xbf\xbf", // U+10FFFF, the last code point
		"\x1b\xc3\xa9",     // Alt and e acute (meta sent as ESC)
		"\x1b\x1b\xe2\x82\xac",
	};
	for (const char *c : cases) {
		EXPECT_EQ(decode_all(std::string(c) + "x"), (std::vector<int>{0, 0, 'x'})) << c;
		Arrival arrival = arrive_byte_by_byte(c);
		EXPECT_EQ(arrival.keys, (std::vector<std::vector<int>>{{0, 0}})) << c;
		EXPECT_EQ(arrival.left, 0u) << c;
	}
}

// Bytes that are no UTF-8 character, or a character cut short: each byte
// that cannot continue a character is a key of its own, given as it stands,
// and a lead byte whose rest does not come is given as it stands.
TEST(KeyDecode, InvalidOrTruncatedUtf8GivesItsBytesAsTheyStand)
{
	struct Case {
		std::string bytes;
		std::vector<int> codes;
	};
	const Case cases[] = {
		{"\x82", {0x82}},                                   // a continuation byte alone
		{"\x82\xac", {0x82, 0xac}},
		{"\xc3", {0xc3}},                                   // cut short
		{"\xe2\x82", {0xe2, 0x82}},
		{"\xf0\x9f\x98", {0xf0, 0x9f, 0x98}},
		{"\xe2\x82x", {0xe2, 0x82, 'x'}},                    // broken by a byte that cannot continue it
		{"\xe9Z", {0xe9, 'Z'}},                              // Latin-1's e acute, then a key
		{"\xc3\xc3\xa9", {0xc3, 0, 0}},                      // a new lead byte starts a character
		{"\xe2\x1b[A", {0xe2, 0, 0x48}},                     // broken by a key sequence
		{"\xc0\x80", {0xc0, 0x80}},                           // overlong forms
		{"\xc1\xbf", {0xc1, 0xbf}},
		{"\xe0\x80\x80", {0xe0, 0x80, 0x80}},
		{"\xf0\x8f\xbf\xbf", {0xf0, 0x8f, 0xbf, 0xbf}},
		{"\xed\xa0\x80", {0xed, 0xa0, 0x80}},                 // a surrogate
		{"\xf4\x90\x80\x80", {0xf4, 0x90, 0x80, 0x80}},        // beyond U+10FFFF
		{"\xf5\x80\x80\x80", {0xf5, 0x80, 0x80, 0x80}},
		{"\xfe\xff", {0xfe, 0xff}},
		{"\x1b\xc3", {27, 0xc3}},                             // ESC before a cut character
		{"\x1b\x82", {27, 0x82}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(decode_all(c.bytes), c.codes) << c.bytes.size();
}

// Where the locale's character type is not UTF-8 (Latin-1, say, where é is
// the byte E9h), every byte from 80h is a key of its own, given as it
// stands and never waited on; ESC before one is Alt with that character.
TEST(KeyDecode, WhereTheLocaleIsNotUtf8EveryByteFromEightyHIsAKeyOfItsOwn)
{
	struct Case {
		std::string bytes;
		std::vector<int> codes;
	};
	const Case cases[] = {
		{"\xe9Z", {0xe9, 'Z'}},
		{"\xc3\xa9", {0xc3, 0xa9}},
		{"\xe2\x82\xac", {0xe2, 0x82, 0xac}},
		{"\x80\xff", {0x80, 0xff}},
		{"\x1b\xe9x", {0, 0, 'x'}},
		{"\x1b\x1b[A", {0, 0x48}},
		{"\x1b[M`\xff\xc3x", {0, 0, 'x'}},
		{"\xf0\x1b[A", {0xf0, 0, 0x48}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(decode_all(c.bytes, false), c.codes) << c.bytes.size();
	for (int byte = 0x80; byte <= 0xff; byte++) {
		Arrival arrival = arrive_byte_by_byte(std::string(1, static_cast<char>(byte)) + "Z", false);
		EXPECT_EQ(arrival.keys, (std::vector<std::vector<int>>{{byte}, {'Z'}})) << byte;
		EXPECT_EQ(arrival.left, 0u) << "waits on " << byte;
	}
}

TEST(KeyDecode, Utf8LeadByteWaitsForItsRestOnlyWhileMoreMayCome)
{
	const std::string cases[] = {"\xc3", "\xe2", "\xe2\x82", "\xf0\x9f\x98", "\x1b\xe2\x82"};
	for (const std::string &c : cases) {
		SequenceRest rest = REST_NONE;
		const unsigned char *bytes = reinterpret_cast<const unsigned char *>(c.data());
		KeyDecode waiting = decode_key(bytes, c.size(), true, true, &rest);
		EXPECT_EQ(waiting.consumed, 0u) << c.size();
		EXPECT_EQ(waiting.count, 0) << c.size();
		KeyDecode alone = decode_key(bytes, c.size(), false, true, &rest);
		EXPECT_EQ(alone.consumed, 1u) << c.size();
		ASSERT_EQ(alone.count, 1) << c.size();
		EXPECT_EQ(alone.codes[0], bytes[0]) << c.size();
	}
}

// Mouse reports a terminal left in a mouse mode sends: each is one key,
// 0 then 0, and no byte of it is left over.
TEST(KeyDecode, MouseReportIsOneKeyConsumedWhole)
{
	const char *const cases[] = {
		"\x1b[M !!",              // X10: button, column and row as bytes from 32
		"\x1b[M#\x7f\x7f",
		"\x1b[M`\xff\xc3",        // far columns: bytes from 80h, never read as UTF-8
		"\x1b[MMMM",
		"\x1b[<0;10;5M",          // SGR press
		"\x1b[<0;10;5m",          // SGR release
		"\x1b[<64;1200;300M",     // SGR wheel, far out
		"\x1b[32;10;5M",          // urxvt
		"\x1b\x1b[M !!",          // with Alt
	};
	for (const char *c : cases) {
		EXPECT_EQ(decode_all(std::string(c) + "x"), (std::vector<int>{0, 0, 'x'})) << c + 1;
		Arrival arrival = arrive_byte_by_byte(c);
		EXPECT_EQ(arrival.keys, (std::vector<std::vector<int>>{{0, 0}})) << c + 1;
		EXPECT_EQ(arrival.left, 0u) << c + 1;
	}
	// An X10 report cut short is one key with what came; one broken by a
	// control byte (no report byte is below 32) ends there.
	EXPECT_EQ(decode_all("\x1b[M !"), (std::vector<int>{0, 0}));
	EXPECT_EQ(decode_all("\x1b[M"), (std::vector<int>{0, 0}));
	EXPECT_EQ(decode_all("\x1b[M \x1b[A"), (std::vector<int>{0, 0, 0, 0x48}));
	EXPECT_EQ(decode_all("\x1b[M\r"), (std::vector<int>{0, 0, 13}));
}

TEST(KeyDecode, OverlongSequencesAreTakenToTheirEndAsOneKey)
{
	const std::string cases[] = {
		"\x1b[" + std::string(100, '1') + "~",
		"\x1b[" + std::string(40, ';') + "A",
		"\x1b]" + std::string(500, 'p') + "\x1b\\",
		"\x1bP" + std::string(300, 'q') + "\x07",
	};
	for (const std::string &c : cases) {
		Arrival arrival = arrive_byte_by_byte(c + "x");
		EXPECT_EQ(arrival.keys, (std::vector<std::vector<int>>{{0, 0}, {'x'}})) << c.size();
		EXPECT_EQ(arrival.left, 0u);
		EXPECT_EQ(decode_all(c + "y"), (std::vector<int>{0, 0, 'y'})) << c.size();
	}
	// Nothing more comes: the sequence so far is the key.
	std::string cut = "\x1b]" + std::string(50, 'p');
	EXPECT_EQ(decode_all(cut), (std::vector<int>{0, 0}));
	std::string bytes = "\x1b[" + std::string(40, '1');
	SequenceRest rest = REST_NONE;
	KeyDecode key = decode_key(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), true, true, &rest);
	EXPECT_GT(key.consumed, 0u) << "never waits past the longest sequence kept";
}

// The terminfo database as installed: `infocmp -1 -x TYPE`, its key
// capabilities (k...) decoded from terminfo's string syntax into bytes.
struct TerminalKey {
	std::string name;
	std::string bytes;
};

// Bytes of a terminfo string value: \E, ^X, \n \r \t \b \f \s \l \0 \NNN and \x.
std::string terminfo_bytes(const std::string &value)
{
	std::string out;
	for (size_t i = 0; i < value.size(); i++) {
		char c = value[i];
		if (c == '^' && i + 1 < value.size()) {
			char n = value[++i];
			out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
		} else if (c == '\\' && i + 1 < value.size()) {
			char n = value[++i];
			switch (n) {
			case 'E': case 'e': out += '\x1b'; break;
			case 'n': out += '\n'; break;
			case 'r': out += '\r'; break;
			case 't': out += '\t'; break;
			case 'b': out += '\b'; break;
			case 'f': out += '\f'; break;
			case 's': out += ' '; break;
			case 'l': out += '\n'; break;
			case '0': case '1': case '2': case '3': {
				int code = 0, digits = 0;
				for (i--; digits < 3 && i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '7'; digits++)
					code = code * 8 + (value[++i] - '0');
				out += static_cast<char>(code == 0 ? 0x80 : code); // \0 in terminfo is a NUL sent as 200
				break;
			}
			default: out += n; break;
			}
		} else {
			out += c;
		}
	}
	return out;
}

std::vector<TerminalKey> terminfo_keys(const std::string &type)
{
	std::vector<TerminalKey> keys;
	std::string command = "infocmp -1 -x " + type + " 2>/dev/null";
	FILE *listing = popen(command.c_str(), "r");
	if (listing == nullptr)
		return keys;
	char line[4096];
	while (fgets(line, sizeof line, listing) != nullptr) {
		std::string text(line);
		size_t start = text.find_first_not_of(" \t");
		size_t equals = text.find('=');
		if (start == std::string::npos || equals == std::string::npos || text[start] != 'k')
			continue;
		std::string name = text.substr(start, equals - start);
		size_t end = text.find_last_of(',');
		std::string bytes = terminfo_bytes(text.substr(equals + 1, end - equals - 1));
		// The mouse capability is the start of a report: completed with a
		// button, a column and a row in that report's form.
		if (name == "kmous")
			bytes += bytes == "\x1b[<" ? "0;12;5M" : " ,%";
		keys.push_back({name, bytes});
	}
	pclose(listing);
	return keys;
}

TEST(KeyDecode, EveryKeyTheTerminfoDatabaseListsIsOneKeyAndLeavesNoByte)
{
	const char *const types[] = {"xterm", "xterm-256color", "screen", "screen-256color", "tmux", "tmux-256color",
				     "rxvt-unicode", "linux", "vt220", "putty", "konsole", "gnome", "st-256color",
				     "alacritty", "foot", "kitty"};
	size_t checked = 0;
	for (const char *type : types) {
		for (const TerminalKey &key : terminfo_keys(type)) {
			for (bool utf8 : {true, false}) {
				std::string where = std::string(type) + " " + key.name + (utf8 ? "" : " (no UTF-8)");
				Arrival arrival = arrive_byte_by_byte(key.bytes, utf8);
				std::vector<int> whole = decode_all(key.bytes, utf8);
				if (key.bytes.size() == 1) {
					EXPECT_EQ(whole, (std::vector<int>{static_cast<unsigned char>(key.bytes[0])})) << where;
					continue;
				}
				ASSERT_EQ(arrival.keys.size(), 1u) << where;
				EXPECT_EQ(arrival.left, 0u) << where;
				EXPECT_EQ(arrival.keys[0].size(), 2u) << where;
				EXPECT_EQ(arrival.keys[0][0], 0) << where;
				EXPECT_EQ(whole, arrival.keys[0]) << where;
				checked++;
			}
		}
	}
	ASSERT_GT(checked, 0u) << "no terminfo database found: install ncurses-term and ncurses-bin";
}

// Keys whose meaning the terminfo database names: each gives its scan code.
TEST(KeyDecode, TerminfoCursorAndFunctionKeysGiveTheirScanCodes)
{
	struct Named {
		const char *capability;
		int scan;
	};
	const Named named[] = {{"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcub1", 0x4b}, {"kcuf1", 0x4d}, {"kdch1", 0x53},
			       {"kich1", 0x52}, {"kpp", 0x49},   {"knp", 0x51},   {"kf1", 0x3b},   {"kf2", 0x3c},
			       {"kf5", 0x3f},   {"kf10", 0x44},  {"kf12", 0x86},  {"kUP5", 0x48},  {"kLFT3", 0x4b},
			       {"kcbt", 0x0f}};
	const char *const types[] = {"xterm", "xterm-256color", "screen", "tmux-256color", "rxvt-unicode", "linux",
				     "vt220", "putty", "konsole", "gnome", "st-256color", "alacritty", "kitty"};
	for (const char *type : types) {
		for (const TerminalKey &key : terminfo_keys(type)) {
			for (const Named &n : named) {
				if (key.name == n.capability) {
					EXPECT_EQ(decode_all(key.bytes), (std::vector<int>{0, n.scan})) << type << " " << key.name;
				}
			}
		}
	}
}

} // namespace
