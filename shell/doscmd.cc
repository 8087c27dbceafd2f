// doscmd: a small DOS-style command interpreter holding the DATE and TIME
// commands, started as "doscmd /c DATE" or "doscmd /c TIME".
//
//   DATE          show the date, ask for a new one (empty line or end of input
//                 keeps it, Ctrl-C ends the command with status 130)
//   DATE value    set the date without a dialogue
//   DATE /T       only show the date
//   TIME ...      the same for the time
// Any other command: "Bad command or file name", exit status 1. Its own
// failures (no command given, a change the host cannot keep) are said on
// standard error, as the host's tools say theirs; exit status 1.
#include "platform/console.h"
#include "platform/dos.h"
#include "shell/date_entry.h"

#include <cstring>

// DOS's line buffer: 128 bytes with the CR, so 127 characters.
enum { LINE_MAX = 128, STATUS_CTRL_C = 130 };

// The dialogues read whole lines with DOS's line input.
const KeyboardUse keyboard_use = READS_LINES;

// It never changes directory: run alone, recording where it was started
// would replace the start-up program's record with a directory off the drive.
const bool records_current_directory = false;

static const char *const weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

static char capital(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool same_word(const char *a, const char *b)
{
	for (; *a != '\0' && capital(*a) == capital(*b); a++, b++)
		;
	return *a == '\0' && *b == '\0';
}

static void show_date()
{
	DosDate date = get_date();
	print_text(weekday_names[date.weekday % 7]);
	print_text(" %02d-%02d-%d\n", date.month, date.day, date.year);
}

static void show_time()
{
	DosTime time = get_time();
	print_text("%2d:%02d:%02d.%02d\n", time.hour, time.minute, time.second, time.hundredths);
}

// Sets the date typed as `text`; 0 set, 1 not a valid date, 2 not kept.
static int set_date_from(const char *text)
{
	DateEntry date;
	if (!parse_date_entry(text, &date))
		return 1;
	return set_date(date.year, date.month, date.day) == 0 ? 0 : 2;
}

static int set_time_from(const char *text)
{
	TimeEntry time;
	if (!parse_time_entry(text, &time))
		return 1;
	return set_time(time.hour, time.minute, time.second, time.hundredths) == 0 ? 0 : 2;
}

struct ClockCommand {
	const char *name;
	const char *current;  // "Current date is "
	const char *question; // "Enter new date (mm-dd-yy): "
	const char *invalid;  // "Invalid date\n"
	void (*show)();
	int (*set_from)(const char *text);
};

static const ClockCommand clock_commands[] = {
	{"DATE", "Current date is ", "Enter new date (mm-dd-yy): ", "Invalid date\n", show_date, set_date_from},
	{"TIME", "Current time is ", "Enter new time: ", "Invalid time\n", show_time, set_time_from},
};

// A change the host could not keep is this program's own failure, not a
// text of the dialogue: it is said on standard error with the file and the
// reason.
static int cannot_keep()
{
	report_clock_failure("doscmd: Unable to keep the new setting");
	return 1;
}

// Takes the `length` bytes of `text` as the new value: the exit status once
// it is set or cannot be kept, or -1 after saying it is not a valid entry.
// An entry that does not fit DOS's line buffer or holds a NUL is not valid.
static int take_entry(const ClockCommand &command, const char *text, int length)
{
	bool fits = length < LINE_MAX && strlen(text) == static_cast<size_t>(length);
	int result = fits ? command.set_from(text) : 1;
	if (result == 1) {
		print_text(command.invalid);
		return -1;
	}
	return result == 0 ? 0 : cannot_keep();
}

// Runs DATE or TIME with its argument `value` of `value_length` bytes (""
// for none): the dialogue asks until it gets a valid entry, an empty line
// or the end of input; a Ctrl-C there ends the command, the value kept.
static int run_clock_command(const ClockCommand &command, const char *value, int value_length)
{
	if (same_word(value, "/T")) {
		command.show();
		return 0;
	}
	if (value_length >= LINE_MAX || !is_blank_entry(value)) {
		int status = take_entry(command, value, value_length);
		if (status >= 0)
			return status;
	} else {
		print_text(command.current);
		command.show();
	}
	for (;;) {
		print_text(command.question);
		char line[LINE_MAX];
		int length = read_line(line, sizeof line);
		if (length == READ_LINE_CTRL_C)
			return STATUS_CTRL_C;
		if (length < 0) {
			print_text("\n");
			return 0;
		}
		if (length < LINE_MAX && strlen(line) == static_cast<size_t>(length) && is_blank_entry(line))
			return 0;
		int status = take_entry(command, line, length);
		if (status >= 0)
			return status;
	}
}

int dos_main(int argc, char **argv)
{
	if (argc < 3 || !(same_word(argv[1], "/C") || same_word(argv[1], "-C"))) {
		report_failure("Usage: doscmd /c DATE|TIME [value|/T]");
		return 1;
	}
	// The value as one entry: the words after the command, a space between;
	// its length counts on past the buffer, so a value too long is refused.
	char value[LINE_MAX];
	int kept = 0, length = 0;
	for (int i = 3; i < argc; i++) {
		for (const char *p = i > 3 ? " " : ""; *p != '\0'; p++, length++)
			if (kept < LINE_MAX - 1)
				value[kept++] = *p;
		for (const char *p = argv[i]; *p != '\0'; p++, length++)
			if (kept < LINE_MAX - 1)
				value[kept++] = *p;
		if (length > LINE_MAX)
			length = LINE_MAX;
	}
	value[kept] = '\0';
	for (const ClockCommand &command : clock_commands)
		if (same_word(argv[2], command.name))
			return run_clock_command(command, value, length);
	print_text("Bad command or file name\n");
	return 1;
}
