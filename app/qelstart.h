// The start-up utility's phases, run in order by its entry point dos_main().
#ifndef QEL_APP_QELSTART_H
#define QEL_APP_QELSTART_H

// One catalogue job: list the files matching `pattern` in `directory` into
// `catalogue_file`, each name followed by a comma.
struct CatalogueJob {
	const char *directory;      // absolute, on the current drive
	const char *pattern;        // searched in the current directory
	const char *catalogue_file; // created in the current directory
};

// The three jobs, run in this order: documents, mail, index files.
extern const CatalogueJob catalogue_jobs[3];

/// Clears the screen and writes the banner on rows 4 to 11; the cursor ends at column 1 of row 12.
void show_banner();

/// Rewrites the catalogue file of `job`; reports nothing.
void write_catalogue(const CatalogueJob &job);

/// Shows the date and time and runs DATE and TIME for each D or d; returns on any other key.
void run_date_time_panel();

#endif
