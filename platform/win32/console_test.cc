// The Win32 console services checked through the console API itself: a
// console buffer filled with marks, then cleared and the cursor placed; key
// records put into the console input, then read as DOS keys.
#include "platform/console.h"
#include "platform/win32/host.h"

#include <gtest/gtest.h>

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

// Key records put into the console's input, then read back as DOS keys:
// a character's byte, 0 and the scan code for a key without one, nothing
// for key-up records, a shift key alone or other events.
TEST(Console, ReadKeyGivesBytesAndZeroThenTheScanCodeInAModeWithoutEchoOrLines)
{
	HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
				   OPEN_EXISTING, 0, nullptr);
	DWORD original_mode;
	if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &original_mode))
		GTEST_SKIP() << "no console input to test on (Wine gives none without a terminal)";
	SetStdHandle(STD_INPUT_HANDLE, input);
	const DWORD line_mode = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
	// Virtual terminal input would turn cursor keys into escape sequences;
	// a console that does not take the flag is tested without it.
	DWORD terminal_input = ENABLE_VIRTUAL_TERMINAL_INPUT;
	if (!SetConsoleMode(input, original_mode | line_mode | terminal_input))
		terminal_input = 0;
	ASSERT_TRUE(SetConsoleMode(input, original_mode | line_mode | terminal_input));
	FlushConsoleInputBuffer(input);

	start_keyboard(true);
	DWORD mode;
	ASSERT_TRUE(GetConsoleMode(input, &mode));
	EXPECT_EQ(mode & (line_mode | ENABLE_VIRTUAL_TERMINAL_INPUT), 0u);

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
	EXPECT_EQ(mode & (line_mode | terminal_input), line_mode | terminal_input) << "the console's own mode is given back";
	SetConsoleMode(input, original_mode);
}

} // namespace
