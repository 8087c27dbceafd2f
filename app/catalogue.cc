// The directory catalogues: one file per data directory listing the names of
// one kind of file there, each followed by a comma, with no line ends.
#include "app/qelstart.h"

#include "platform/dos.h"

const CatalogueJob catalogue_jobs[3] = {
	{"/qel/dm", "*.doc", "DOCDIR.UTL"},
	{"/qel/mail", "*.mal", "maldir.utl"},
	{"/qel/idx", "*.idx", "idxdir.utl"},
};

// A directory that cannot be entered leaves the job in the current one. The
// search starts before the file is created; when the file cannot be opened
// the search is still walked to its end, so that it lets go of the directory.
void write_catalogue(const CatalogueJob &job)
{
	FindRecord record = {};

	change_directory(job.directory);
	int found = find_first(job.pattern, 0, &record);
	Stream *catalogue = create_file(job.catalogue_file);
	while (found == 0) {
		if (catalogue != nullptr) {
			put_text(record.name, catalogue);
			put_text(",", catalogue);
		}
		found = find_next(&record);
	}
	if (catalogue != nullptr)
		close_file(catalogue);
}
