// The Win32 console services checked through the console API itself: a
// console buffer filled with marks, then cleared and the cursor placed.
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
