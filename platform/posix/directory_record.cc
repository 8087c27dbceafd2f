// The record of the directory a run ends in, for the shell integration:
// in the file QEL_CWD_FILE names (the caller's own record for this one
// call), else as `cwd` in the state directory.
#include "platform/common/start.h"
#include "platform/posix/host.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The record of the directory the run ends in that the caller asked for in
// QEL_CWD_FILE, made absolute at start like COMSPEC and DOS_ROOT, so that it
// cannot land in a data directory; nullptr with `directory_record_asked`
// when the directory current at start could not be had.
static bool directory_record_asked;
static char *directory_record;

void fix_directory_record()
{
	const char *record = getenv("QEL_CWD_FILE");
	if (record != nullptr && record[0] != '\0') {
		directory_record_asked = true;
		directory_record = absolute_path(record);
	}
}

// Replaces what the caller's record `record` holds by the `length` bytes of
// `path`: never through a symbolic link, never waiting on a FIFO, made with
// mode 0600 when missing, written only when it is a regular file. It lives
// for one call, so it is not synced.
static void write_directory_record(const char *record, const char *path, size_t length)
{
	int fd = open(record, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
	if (fd < 0)
		return;
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0)
		write_all(fd, path, length);
	close(fd);
}

// DOS keeps the current directory for the programs that come after; a host
// process cannot move its parent shell, so the shell integration changes
// into this one. It goes to the record the caller asked for in QEL_CWD_FILE,
// else to `cwd` in the state directory.
void keep_current_directory()
{
	char path[HOST_PATH_MAX];
	if (getcwd(path, sizeof path) == nullptr)
		return;
	if (!directory_record_asked)
		keep_state_file("cwd", path, strlen(path));
	else if (directory_record != nullptr)
		write_directory_record(directory_record, path, strlen(path));
}
