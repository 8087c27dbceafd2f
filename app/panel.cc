// The date and time panel: the prompt on row 15, the clock on row 17, and a
// key loop that runs the interpreter's DATE and TIME commands for D or d.
#include "app/qelstart.h"

#include "platform/console.h"
#include "platform/dos.h"

static const char prompt_line[] = "               To Change DATE or TIME  Press-[D]";
static_assert(sizeof prompt_line - 1 == 48, "prompt runs from column 10 to 57");

// Writes "DATE:", the date, "TIME:" and the time at their places on row 17.
// The row is not cleared first: a shorter date leaves the end of a longer one.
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
