// DOS's buffered line input (INT 21h 0Ah) for the companion interpreter,
// the same on every host. On a terminal the keys are read in key-read mode
// and echoed here, as DOS echoes them; input that is not a terminal is read
// as it comes and echoed line by line.
#include "platform/dos.h"
#include "platform/common/line_input.h"
#include "platform/common/start.h"
#include "platform/common/streams.h"

enum { KEY_BACKSPACE = 8, KEY_DELETE = 127, KEY_CTRL_C = 3, KEY_CR = 13, KEY_LF = 10 };

static void echo(const char *text, size_t length)
{
	stream_write(standard_output(), text, length);
}

// DOS's buffered line input on the terminal, in key-read mode: keys are
// echoed as taken, Backspace (8 or 127) takes back the last one, CR (or LF)
// ends the line, Ctrl-C ends it with "^C". Keys beyond the buffer, other
// control keys and keys without a DOS character (extended keys, a UTF-8
// character) are taken from the input whole and dropped, so the line holds
// what the screen shows.
static int read_terminal_line(char *buffer, int size)
{
	int length = 0;
	for (;;) {
		int key = read_line_key();
		if (key < 0) {
			if (length > 0)
				echo("\n", 1);
			return length == 0 ? -1 : length;
		}
		if (key == LINE_KEY_EXTENDED)
			continue;
		if (key == KEY_CR || key == KEY_LF) {
			echo("\n", 1);
			return length;
		}
		if (key == KEY_CTRL_C) {
			echo("^C\n", 3);
			return READ_LINE_CTRL_C;
		}
		if (key == KEY_BACKSPACE || key == KEY_DELETE) {
			if (length > 0) {
				length--;
				echo("\b \b", 3);
			}
			continue;
		}
		if (key < 0x20 || length >= size - 1)
			continue;
		char byte = static_cast<char>(key);
		buffer[length++] = byte;
		echo(&byte, 1);
	}
}

// Lines from input that is not a terminal, as they come (a CR before the
// LF dropped), echoed as DOS does; a line that does not fit gives its full
// length with the first `size` - 1 bytes kept.
static int read_plain_line(char *buffer, int size)
{
	int length = 0;
	int kept = 0;
	int byte;
	for (;;) {
		byte = read_line_byte();
		if (byte < 0 || byte == '\n')
			break;
		if (byte == '\r')
			continue;
		if (kept < size - 1)
			buffer[kept++] = static_cast<char>(byte);
		if (length < size)
			length++;
	}
	if (byte < 0 && length == 0)
		return -1;
	echo(buffer, static_cast<size_t>(kept));
	echo("\n", 1);
	return length;
}

int read_line(char *buffer, int size)
{
	if (size <= 0)
		return -1;
	int length;
	if (input_is_terminal()) {
		bool was_taken = keyboard_is_taken();
		take_keyboard();
		length = read_terminal_line(buffer, size);
		if (!was_taken)
			give_back_keyboard();
	} else {
		length = read_plain_line(buffer, size);
	}
	buffer[length < 0 ? 0 : (length < size ? length : size - 1)] = '\0';
	return length;
}
