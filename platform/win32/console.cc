// The console: the video BIOS's screen services through the Win32 console
// API on the console of standard output (else CONOUT$, else none). The
// window is the screen buffer's width by 25 rows from the top of the visible
// window at start; the attribute is the one under the cursor then, its
// blink (background intensity) bit cleared.
#include "platform/console.h"
#include "platform/win32/host.h"

#include <windows.h>

enum { WINDOW_ROWS = 25, DEFAULT_COLUMNS = 80, BLINK_BIT = 0x80 };

static HANDLE console = INVALID_HANDLE_VALUE;
static int window_columns = DEFAULT_COLUMNS;
static SHORT window_top;
static WORD attribute = 0x07;

void start_console()
{
	HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD mode;
	if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode))
		console = output;
	else
		console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
				      nullptr, OPEN_EXISTING, 0, nullptr);
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
		return;
	if (info.dwSize.X > 0)
		window_columns = info.dwSize.X;
	window_top = info.srWindow.Top;
	WORD under_cursor;
	DWORD read = 0;
	if (ReadConsoleOutputAttribute(console, &under_cursor, 1, info.dwCursorPosition, &read) && read == 1)
		attribute = under_cursor;
	else
		attribute = info.wAttributes;
	attribute &= static_cast<WORD>(~BLINK_BIT);
}

void clear_screen()
{
	if (console == INVALID_HANDLE_VALUE)
		return;
	COORD origin = {0, window_top};
	DWORD cells = static_cast<DWORD>(window_columns) * WINDOW_ROWS;
	DWORD done;
	FillConsoleOutputCharacterA(console, ' ', cells, origin, &done);
	FillConsoleOutputAttribute(console, attribute, cells, origin, &done);
	SetConsoleCursorPosition(console, origin);
}

void place_cursor(int column, int row)
{
	if (console == INVALID_HANDLE_VALUE || column < 1 || column > window_columns || row < 1 || row > WINDOW_ROWS)
		return;
	COORD position = {static_cast<SHORT>(column - 1), static_cast<SHORT>(window_top + row - 1)};
	SetConsoleCursorPosition(console, position);
}
