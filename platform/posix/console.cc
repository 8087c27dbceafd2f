// The console: the video BIOS's screen services on the terminal behind
// standard output (else /dev/tty, else none).
//
// Escape sequences written to the console (ECMA-48):
//   ESC [ row ; col H   place the cursor (CUP)
//   ESC [ 2K            erase the whole line in the current attribute (EL)
// No colours are set: the terminal's current attribute stands for the
// attribute under the cursor, and no alternate screen is used, so what the
// program leaves on the screen stays.
#include "platform/console.h"
#include "platform/posix/host.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { WINDOW_ROWS = 25, DEFAULT_COLUMNS = 80 };

static int console_fd = -1;
static int window_columns = DEFAULT_COLUMNS;

void start_console()
{
	if (isatty(1))
		console_fd = 1;
	else
		console_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
	struct winsize size;
	if (console_fd >= 0 && ioctl(console_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		window_columns = size.ws_col;
}

// Writes a control sequence to the console. When the console is standard
// output, that stream is unbuffered, so text and sequences keep their order.
static void write_control(const char *sequence, size_t length)
{
	if (console_fd >= 0)
		write_all(console_fd, sequence, length);
}

void clear_screen()
{
	char sequence[WINDOW_ROWS * 12 + 8];
	size_t length = 0;
	for (int row = 1; row <= WINDOW_ROWS; row++)
		length += static_cast<size_t>(snprintf(sequence + length, sizeof sequence - length,
						       "\x1b[%d;1H\x1b[2K", row));
	length += static_cast<size_t>(snprintf(sequence + length, sizeof sequence - length, "\x1b[1;1H"));
	write_control(sequence, length);
}

void place_cursor(int column, int row)
{
	if (column < 1 || column > window_columns || row < 1 || row > WINDOW_ROWS)
		return;
	char sequence[24];
	int length = snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
	write_control(sequence, static_cast<size_t>(length));
}
