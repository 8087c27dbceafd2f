// File descriptors under the streams: the standard handles and whole
// writes; the file streams that replace a file at close are in replace.cc.
#include "platform/common/start.h"
#include "platform/common/streams.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// A terminal that an earlier program left non-blocking (the flag belongs
// to the open file, shared with the shell) refuses a write with EAGAIN while
// its buffer is full: that is waited out with poll, never taken for a failure.
int write_all(int fd, const void *bytes, size_t length)
{
	const char *p = static_cast<const char *>(bytes);
	while (length > 0) {
		ssize_t n = write(fd, p, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			struct pollfd out = {fd, POLLOUT, 0};
			int ready;
			do
				ready = poll(&out, 1, -1);
			while (ready < 0 && errno == EINTR);
			if (ready > 0)
				continue;
		}
		if (n <= 0)
			return -1;
		p += n;
		length -= static_cast<size_t>(n);
	}
	return 0;
}

void open_standard_handles()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		int opened = open("/dev/null", O_RDWR);
		if (opened >= 0 && opened != fd) {
			dup2(opened, fd);
			close(opened);
		}
	}
}

void start_standard_streams()
{
	static const HostHandle standard_handles[3] = {0, 1, 2};
	struct stat st;
	start_streams(standard_handles, fstat(1, &st) == 0 && S_ISCHR(st.st_mode));
}

int host_write(HostHandle handle, const void *bytes, size_t length)
{
	return write_all(static_cast<int>(handle), bytes, length);
}

// The record of the directory the run ends in that the caller asked for in
// QEL_CWD_FILE, made absolute at start like COMSPEC and DOS_ROOT, so that it
// cannot land in a data directory; nullptr with `directory_record_asked`
// when the directory current at start could not be had.
static bool directory_record_asked;
static char *directory_record;

// A closed standard handle is opened onto /dev/null, so a catalogue never
// becomes standard output; a closed pipe and a file size limit give failed
// writes rather than a killed process.
void start_host()
{
	open_standard_handles();
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}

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

void host_exit(int status)
{
	_exit(status);
}
