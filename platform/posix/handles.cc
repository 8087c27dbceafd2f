// File descriptors under the streams: the standard handles, whole writes,
// and file streams written aside and renamed into place at close.
#include "platform/common/start.h"
#include "platform/common/streams.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// A file stream written aside: its bytes go to a new file in the same
// directory, which takes the name it stands in for at close, in one rename.
// A reader of that name sees the old file or the new one, whole, and a run
// that dies part-way leaves the old one. After a failed write nothing more
// reaches the file, and at close the new file is thrown away.
struct Aside {
	volatile sig_atomic_t held; // a stream of this slot is written aside
	int directory_fd;
	char aside_name[ASIDE_NAME_MAX + 1];
	char final_name[HOST_NAME_MAX_BYTES + 1];
};
enum { FILE_SLOTS = 20 };
static Aside asides[FILE_SLOTS];

Stream *open_aside_stream(int fd, int directory_fd, const char *aside_name, const char *final_name)
{
	if (strlen(aside_name) > ASIDE_NAME_MAX || strlen(final_name) > HOST_NAME_MAX_BYTES)
		return nullptr;
	Stream *stream = open_stream(fd);
	if (stream == nullptr)
		return nullptr;
	Aside *aside = &asides[stream_slot(stream)];
	strcpy(aside->aside_name, aside_name);
	strcpy(aside->final_name, final_name);
	aside->directory_fd = directory_fd;
	aside->held = 1;
	return stream;
}

void discard_aside_files()
{
	for (const Aside &aside : asides)
		if (aside.held)
			unlinkat(aside.directory_fd, aside.aside_name, 0);
}

// Closing a stream written aside: a whole new file takes its name, and one
// that met a failed write is removed, leaving the old file as it was.
int host_close_file(int slot, HostHandle handle, bool written)
{
	int status = written ? 0 : -1;
	if (close(static_cast<int>(handle)) != 0 && errno != EINTR)
		status = -1;
	Aside *aside = slot >= 0 && slot < FILE_SLOTS ? &asides[slot] : nullptr;
	if (aside != nullptr && aside->held) {
		int directory_fd = aside->directory_fd;
		if (status == 0 && renameat(directory_fd, aside->aside_name, directory_fd, aside->final_name) != 0)
			status = -1;
		if (status != 0)
			unlinkat(directory_fd, aside->aside_name, 0);
		aside->held = 0;
		close(directory_fd);
	}
	return status;
}

// A closed standard handle is opened onto /dev/null, so a catalogue never
// becomes standard output; a closed pipe and a file size limit give failed
// writes rather than a killed process.
void start_host()
{
	open_standard_handles();
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}

// DOS keeps the current directory for the programs that come after; a host
// process cannot move its parent shell, so the shell integration changes
// into this one.
void keep_current_directory()
{
	char path[HOST_PATH_MAX];
	if (getcwd(path, sizeof path) != nullptr)
		keep_state_file("cwd", path, strlen(path));
}

void host_exit(int status)
{
	_exit(status);
}
