// File descriptors under the streams: the standard handles, whole writes
// and a failure said on standard error; the file streams that replace a file
// at close are in replace.cc. And the process's first step: the signal
// dispositions the caller gave it, noted before anything changes one.
#include "platform/common/start.h"
#include "platform/common/streams.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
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

// A failure of the program's own goes to standard error as it stands, a
// Unix line end after it, once what standard output holds is out, so that
// the two read in order where they meet.
void report_failure(const char *text)
{
	stream_flush(standard_output());
	write_all(2, text, strlen(text));
	write_all(2, "\n", 1);
}

int host_write(HostHandle handle, const void *bytes, size_t length)
{
	return write_all(static_cast<int>(handle), bytes, length);
}

// The signals the caller ignored when the program started, and the signal
// mask it gave: its choice (nohup, a script's background job), kept for the
// whole run and given to the interpreter.
static sigset_t ignored_by_caller;
static sigset_t caller_mask;

// Notes which signals the caller left ignored, before anything changes one.
static void note_caller_signals()
{
	sigemptyset(&ignored_by_caller);
	for (int signal_number = 1; signal_number < NSIG; signal_number++) {
		struct sigaction old;
		if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			sigaddset(&ignored_by_caller, signal_number);
	}
	sigprocmask(SIG_SETMASK, nullptr, &caller_mask);
}

bool ignored_at_start(int signal_number)
{
	return sigismember(&ignored_by_caller, signal_number) == 1;
}

const sigset_t *signal_mask_at_start()
{
	return &caller_mask;
}

// A closed standard handle is opened onto /dev/null, so a catalogue never
// becomes standard output; a closed pipe and a file size limit give failed
// writes rather than a killed process.
void start_host()
{
	open_standard_handles();
	note_caller_signals();
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}

void host_exit(int status)
{
	_exit(status);
}
