// The Win32 console services checked through the console API itself: a
// console buffer filled with marks, then cleared and the cursor placed; key
// records put into the console input, then read as DOS keys.
#include "platform/console.h"
#include "platform/common/line_input.h"
#include "platform/win32/host.h"

#include <gtest/gtest.h>

#include <vector>
#include <windows.h>

namespace {

// The console of this process: the one of standard output, CONOUT$ or a new one.
HANDLE find_console()
{
	HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
				    OPEN_EXISTING, 0, nullptr);
	if (output == INVALID_HANDLE_VALUE && AllocConsole())
		output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
				     nullptr, OPEN_EXISTING, 0, nullptr);
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (output != INVALID_HANDLE_VALUE && !GetConsoleScreenBufferInfo(output, &info)) {
		CloseHandle(output);
		return INVALID_HANDLE_VALUE;
	}
	return output;
}

TEST(Console, ClearScreenBlanksRowsOneToTwentyFiveInTheAttributeUnderTheCursor)
{
	HANDLE console = find_console();
	if (console == INVALID_HANDLE_VALUE)
		GTEST_SKIP() << "no console to test on (Wine gives none without a terminal)";
	CONSOLE_SCREEN_BUFFER_INFO info;
	ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
	COORD size = {info.dwSize.X, static_cast<SHORT>(info.srWindow.Top + 30)};
	if (info.dwSize.Y < size.Y)
		SetConsoleScreenBufferSize(console, size);
	ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
	if (info.dwSize.Y < info.srWindow.Top + 26)
		GTEST_SKIP() << "the console buffer has fewer than 26 rows";
	const SHORT top = info.srWindow.Top;
	const SHORT width = info.dwSize.X;
	DWORD done;
	COORD origin = {0, 0};
	DWORD cells = static_cast<DWORD>(width) * static_cast<DWORD>(info.dwSize.Y);
	ASSERT_TRUE(FillConsoleOutputCharacterA(console, 'X', cells, origin, &done));
	// The attribute under the cursor, with the blink bit that clearing drops.
	COORD cursor = {5, static_cast<SHORT>(top + 3)};
	ASSERT_TRUE(FillConsoleOutputAttribute(console, 0x9e, cells, origin, &done));
	ASSERT_TRUE(SetConsoleCursorPosition(console, cursor));

	start_console();
	clear_screen();

	ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
	EXPECT_EQ(info.dwCursorPosition.X, 0);
	EXPECT_EQ(info.dwCursorPosition.Y, top);
	std::vector<char> row(static_cast<size_t>(width));
	std::vector<WORD> attributes(static_cast<size_t>(width));
	for (SHORT y = top; y <= top + 25; y++) {
		COORD at = {0, y};
		ASSERT_TRUE(ReadConsoleOutputCharacterA(console, row.data(), static_cast<DWORD>(width), at, &done));
		ASSERT_TRUE(ReadConsoleOutputAttribute(console, attributes.data(), static_cast<DWORD>(width), at, &done));
		char expected = y < top + 25 ? ' ' : 'X';
		WORD expected_attribute = y < top + 25 ? 0x1e : 0x9e;
		EXPECT_EQ(std::string(row.begin(), row.end()), std::string(static_cast<size_t>(width), expected)) << "row " << y - top + 1;
		EXPECT_EQ(attributes[0], expected_attribute) << "row " << y - top + 1;
		EXPECT_EQ(attributes[static_cast<size_t>(width) - 1], expected_attribute) << "row " << y - top + 1;
	}

	place_cursor(width, 25);
	ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
	EXPECT_EQ(info.dwCursorPosition.X, width - 1);
	EXPECT_EQ(info.dwCursorPosition.Y, top + 24);
	for (auto outside : {std::make_pair(0, 1), std::make_pair(width + 1, 1), std::make_pair(1, 26), std::make_pair(1, 0)}) {
		place_cursor(outside.first, outside.second);
		ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
		EXPECT_EQ(info.dwCursorPosition.X, width - 1) << outside.first << "," << outside.second;
		EXPECT_EQ(info.dwCursorPosition.Y, top + 24) << outside.first << "," << outside.second;
	}
	CloseHandle(console);
}

} // namespace

namespace {

const DWORD LINE_MODE = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;

INPUT_RECORD key_record(bool down, WORD virtual_key, WORD scan_code, char character, DWORD state = 0)
{
	INPUT_RECORD record = {};
	record.EventType = KEY_EVENT;
	record.Event.KeyEvent.bKeyDown = down;
	record.Event.KeyEvent.wRepeatCount = 1;
	record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
	record.Event.KeyEvent.wVirtualScanCode = scan_code;
	record.Event.KeyEvent.uChar.AsciiChar = character;
	record.Event.KeyEvent.dwControlKeyState = state;
	return record;
}

// The console input, taken into key-read mode by the platform from the
// line mode a shell leaves it in; the mode it had is kept in `original_mode`.
// INVALID_HANDLE_VALUE when there is no console input.
HANDLE take_console_input(DWORD *original_mode, DWORD *terminal_input)
{
	HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
				   OPEN_EXISTING, 0, nullptr);
	if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, original_mode))
		return INVALID_HANDLE_VALUE;
	SetStdHandle(STD_INPUT_HANDLE, input);
	// Virtual terminal input would turn cursor keys into escape sequences;
	// a console that does not take the flag is tested without it.
	*terminal_input = ENABLE_VIRTUAL_TERMINAL_INPUT;
	if (!SetConsoleMode(input, *original_mode | LINE_MODE | *terminal_input))
		*terminal_input = 0;
	if (!SetConsoleMode(input, *original_mode | LINE_MODE | *terminal_input))
		return INVALID_HANDLE_VALUE;
	FlushConsoleInputBuffer(input);
	start_keyboard(true);
	return input;
}

// Key records put into the console's input, then read back as DOS keys:
// a character's byte, 0 and the scan code for a key without one, nothing
// for key-up records, a shift key alone or other events.
TEST(Console, ReadKeyGivesBytesAndZeroThenTheScanCodeInAModeWithoutEchoOrLines)
{
	DWORD original_mode, terminal_input;
	HANDLE input = take_console_input(&original_mode, &terminal_input);
	if (input == INVALID_HANDLE_VALUE)
		GTEST_SKIP() << "no console input to test on (Wine gives none without a terminal)";
	DWORD mode;
	ASSERT_TRUE(GetConsoleMode(input, &mode));
	EXPECT_EQ(mode & (LINE_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT), 0u);

	INPUT_RECORD focus = {};
	focus.EventType = FOCUS_EVENT;
	const INPUT_RECORD records[] = {
		key_record(true, 'A', 0x1e, 'a'),        key_record(false, 'A', 0x1e, 'a'),
		key_record(true, VK_SHIFT, 0x2a, 0),     focus,
		key_record(true, VK_UP, 0x48, 0),        key_record(true, VK_RETURN, 0x1c, '\r'),
		key_record(true, 'C', 0x2e, 3, LEFT_CTRL_PRESSED),
		key_record(true, VK_F1, 0x3b, 0),        key_record(true, VK_ESCAPE, 0x01, 0x1b),
		key_record(true, VK_DELETE, 0x53, 0, ENHANCED_KEY),
	};
	DWORD written;
	ASSERT_TRUE(WriteConsoleInputA(input, records, sizeof records / sizeof records[0], &written));
	const int expected[] = {'a', 0, 0x48, 13, 3, 0, 0x3b, 27, 0, 0x53};
	for (int key : expected)
		EXPECT_EQ(read_key(), key);

	give_back_keyboard();
	ASSERT_TRUE(GetConsoleMode(input, &mode));
	EXPECT_EQ(mode & (LINE_MODE | terminal_input), LINE_MODE | terminal_input) << "the console's own mode is given back";
	SetConsoleMode(input, original_mode);
}

// Windows gives Alt with a letter or digit as the character with Alt in the
// key state; a PC gives 0 and a scan code (Alt-D: 0, 20h), so that a program
// tells it from the letter. AltGr, which Windows reports as right Alt with
// left Ctrl, types its character, and so do Alt with other keys.
TEST(Console, AltWithALetterOrDigitGivesZeroThenThePcScanCode)
{
	DWORD original_mode, terminal_input;
	HANDLE input = take_console_input(&original_mode, &terminal_input);
	if (input == INVALID_HANDLE_VALUE)
		GTEST_SKIP() << "no console input to test on (Wine gives none without a terminal)";
	// Each key is followed by '#', read as the end of its bytes, so a wrong
	// count of bytes shows as a wrong list and never waits for a key.
	const INPUT_RECORD end = key_record(true, '3', 0x04, '#', SHIFT_PRESSED);
	struct Case {
		INPUT_RECORD record;
		std::vector<int> keys;
	} cases[] = {
		{key_record(true, 'D', 0x20, 'd', LEFT_ALT_PRESSED), {0, 0x20}},
		{key_record(true, 'D', 0x20, 'D', LEFT_ALT_PRESSED | SHIFT_PRESSED), {0, 0x20}},
		{key_record(true, 'D', 0x20, 'D', LEFT_ALT_PRESSED | CAPSLOCK_ON), {0, 0x20}},
		{key_record(true, 'X', 0x2d, 'x', RIGHT_ALT_PRESSED), {0, 0x2d}},
		{key_record(true, 'A', 0x10, 'a', LEFT_ALT_PRESSED), {0, 0x1e}}, // the letter's code on any layout
		{key_record(true, 'Z', 0x2c, 'z', LEFT_ALT_PRESSED), {0, 0x2c}},
		{key_record(true, '1', 0x02, '1', LEFT_ALT_PRESSED), {0, 0x78}},
		{key_record(true, '9', 0x0a, '9', LEFT_ALT_PRESSED), {0, 0x80}},
		{key_record(true, '0', 0x0b, '0', LEFT_ALT_PRESSED), {0, 0x81}},
		{key_record(true, 'Q', 0x10, '@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), {'@'}},
		{key_record(true, VK_OEM_MINUS, 0x0c, '-', LEFT_ALT_PRESSED), {'-'}},
		{key_record(true, VK_SPACE, 0x39, ' ', LEFT_ALT_PRESSED), {' '}},
		{key_record(true, 'D', 0x20, 'd'), {'d'}},
	};
	for (const Case &c : cases) {
		const INPUT_RECORD both[] = {c.record, end};
		DWORD written;
		ASSERT_TRUE(WriteConsoleInputA(input, both, 2, &written));
		std::vector<int> keys;
		for (int key = read_key(); key != '#' && keys.size() < 3; key = read_key())
			keys.push_back(key);
		const KEY_EVENT_RECORD &key = c.record.Event.KeyEvent;
		EXPECT_EQ(keys, c.keys) << key.uChar.AsciiChar << " with key state " << key.dwControlKeyState;
	}
	// DOS's line input drops it as it drops other keys without a character.
	DWORD written;
	ASSERT_TRUE(WriteConsoleInputA(input, &cases[0].record, 1, &written));
	EXPECT_EQ(read_line_key(), LINE_KEY_EXTENDED);
	give_back_keyboard();
	SetConsoleMode(input, original_mode);
}

} // namespace
