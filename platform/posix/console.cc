// The console: the video BIOS's screen services on the terminal behind
// standard output (else /dev/tty, else none), and the program's text output.
//
// Escape sequences written to the console (ECMA-48):
//   ESC [ row ; col H   place the cursor (CUP)
//   ESC [ 2K            erase the whole line in the current attribute (EL)
// No colours are set: the terminal's current attribute stands for the
// attribute under the cursor, and no alternate screen is used, so what the
// program leaves on the screen stays.
#include "platform/console.h"
#include "platform/posix/host.h"

#include <cstdarg>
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

// Appends the decimal form of `value` to `out`, at least `width` characters
// wide, padded on the left with zeros when `zero_pad`, else with spaces.
static size_t format_number(char *out, int value, int width, bool zero_pad)
{
	char digits[12];
	size_t n = 0;
	unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
	do {
		digits[n++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude > 0);
	size_t length = n + (value < 0 ? 1 : 0);
	size_t used = 0;
	if (value < 0 && zero_pad)
		out[used++] = '-';
	for (size_t pad = length; pad < static_cast<size_t>(width); pad++)
		out[used++] = zero_pad ? '0' : ' ';
	if (value < 0 && !zero_pad)
		out[used++] = '-';
	while (n > 0)
		out[used++] = digits[--n];
	return used;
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

// Formats into a bounded buffer, handing each full piece to standard output;
// "%d" with an optional 0 flag and width takes the next int, "%%" is a per-cent sign.
int print_text(const char *format, ...)
{
	va_list values;
	va_start(values, format);
	char out[256];
	size_t used = 0;
	int total = 0;
	int status = 0;
	for (const char *p = format; *p != '\0'; p++) {
		if (used > sizeof out - 16) {
			status |= stream_write(standard_output(), out, used);
			used = 0;
		}
		if (*p != '%') {
			out[used++] = *p;
			total++;
			continue;
		}
		const char *spec = p + 1;
		bool zero_pad = *spec == '0';
		if (zero_pad)
			spec++;
		int width = 0;
		while (*spec >= '0' && *spec <= '9' && width < 64)
			width = width * 10 + (*spec++ - '0');
		if (*spec == 'd') {
			size_t n = format_number(out + used, va_arg(values, int), width < 12 ? width : 12, zero_pad);
			used += n;
			total += static_cast<int>(n);
			p = spec;
		} else if (*spec == '%' && spec == p + 1) {
			out[used++] = '%';
			total++;
			p = spec;
		} else {
			out[used++] = '%';
			total++;
		}
	}
	va_end(values);
	status |= stream_write(standard_output(), out, used);
	return status != 0 ? -1 : total;
}
