// The date and time panel: the prompt on row 15, the clock on row 17, and a
// key loop that runs the interpreter's DATE and TIME commands for D or d.
#include "app/qelstart.h"

#include "platform/console.h"
#include "platform/dos.h"

static const char prompt_line[] = "               To Change DATE or TIME  Press-[D]";
static_assert(sizeof prompt_line - 1 == 48, "prompt runs from column 10 to 57");

// The width of the date field on row 17: the longest date, 12-31-2099.
enum { DATE_FIELD_WIDTH = 10 };
static const char date_field_blanks[] = "          ";
static_assert(sizeof date_field_blanks - 1 == DATE_FIELD_WIDTH, "blanks for a whole date field");

// The number of digits "%d" gives for `value`, which is not negative.
static int digits(int value)
{
	int count = 1;
	for (; value >= 10; value /= 10)
		count++;
	return count;
}

// Writes "DATE:", the date, "TIME:" and the time at their places on row 17,
// each field whole: a shorter date is followed by blanks to the width of
// the longest, so the end of an earlier, longer one never shows behind it.
// The time always takes its eight columns.
static void draw_clock()
{
	place_cursor(1, 17);
	print_text("DATE:");
	place_cursor(10, 17);
	DosDate date = get_date();
	print_text("%d", date.month);
	print_text("-");
	print_text("%d", date.day);
	print_text("-");
	print_text("%d", date.year);
	int used = digits(date.month) + 1 + digits(date.day) + 1 + digits(date.year);
	if (used < DATE_FIELD_WIDTH)
		print_text(date_field_blanks + used);
	place_cursor(41, 17);
	print_text("TIME:");
	place_cursor(51, 17);
	DosTime time = get_time();
	print_text("%2d:%02d:%02d", time.hour, time.minute, time.second);
}

static bool is_change_key(int key)
{
	return key == 'D' || key == 'd';
}

void run_date_time_panel()
{
	place_cursor(10, 15);
	print_text(prompt_line);
	int key = 'D';
	while (is_change_key(key)) {
		draw_clock();
		place_cursor(70, 15);
		key = read_key();
		if (is_change_key(key)) {
			place_cursor(1, 18);
			run_command("DATE");
			place_cursor(1, 20);
			run_command("TIME");
		}
	}
}
