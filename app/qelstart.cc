// Entry point of qelstart: banner, catalogues, date and time panel, then exit.
#include "app/qelstart.h"

#include "platform/console.h"
#include "platform/dos.h"

// Keys typed while the banner and catalogues are written wait unechoed.
const KeyboardUse keyboard_use = READS_KEYS;

// The data directory the run ends in stays current for what comes next.
const bool records_current_directory = true;

// Runs every phase once, in order, and ends with status 0 whatever they met.
// Arguments and environment are not used.
int dos_main(int, char **)
{
	show_banner();
	for (const CatalogueJob &job : catalogue_jobs)
		write_catalogue(job);
	run_date_time_panel();
	place_cursor(1, 21);
	terminate(0);
}
