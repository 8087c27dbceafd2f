// A fault injector for end-to-end tests, loaded with LD_PRELOAD into the
// program under test. It wraps read() and write() and, as the environment
// asks, makes them fail or fall short:
//   QEL_FAULT_FILE=TEXT, QEL_FAULT_AFTER=N  writes to a file whose path holds
//                                           TEXT fail with EIO after N bytes (a
//                                           new file without a name yet has the
//                                           path of its directory, "/dir/#123 (deleted)")
//   QEL_FAULT_ONCE=1                        ... only the first such write fails;
//                                           later ones work (a disk full for a moment)
//   QEL_FAULT_HOLD=PATH                     a write to the fault file waits until
//                                           PATH exists (the program held mid-job)
//   QEL_FAULT_HELD=PATH                     ... and makes PATH when it starts waiting
//   QEL_FAULT_HOLD_SYNC=1                   ... at the flush of the fault file to the
//                                           disk instead (fsync, fdatasync)
//   QEL_FAULT_RENAME=N                      the first N renames onto a path holding
//                                           QEL_FAULT_FILE fail (N "all": every one),
//   QEL_FAULT_RENAME_ERRNO=NAME             ... with EBUSY (as on an SMB share where a
//                                           reader holds the file), or with the errno
//                                           named: EEXIST, EPERM, EACCES, EIO
//   QEL_FAULT_OPEN_BUSY=N                   the first N opens for writing of an existing
//                                           file in QEL_FAULT_FILE's place fail with
//                                           EBUSY (N "all": every one): a holder that
//                                           lets nobody write
//   QEL_FAULT_UNLINK_EIO=N                  the first N removals of a path holding
//                                           QEL_FAULT_FILE fail with EIO
//   QEL_FAULT_SUSPEND=SECONDS               the first rename onto a path holding
//                                           QEL_FAULT_FILE fails with EBUSY, and from
//                                           then on the clocks of spans of time
//                                           (CLOCK_MONOTONIC, CLOCK_BOOTTIME) read that
//                                           much later: the machine slept there
//   QEL_FAULT_SYNC_EIO=1                    flushing a file in QEL_FAULT_FILE's
//                                           place (fsync, fdatasync) fails with EIO
//   QEL_FAULT_EINTR=1                       every other read or write fails with EINTR
//   QEL_FAULT_SHORT=1                       writes take at most 7 bytes at a time
//   QEL_FAULT_STDIN_EIO=1                   reads of standard input fail with EIO
//   QEL_FAULT_STDOUT_TEXT=TEXT              the first write to standard output that
//                                           holds TEXT fails with EIO; later ones work
//   QEL_FAULT_SYNC_LOG=PATH                 fsync() and fdatasync() note the path of
//                                           each file they sync in PATH, a line each
//   QEL_FAULT_NO_TMPFILE=1                  a file without a name (O_TMPFILE) cannot
//                                           be made, as on a filesystem that has none
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ReadFunction = ssize_t (*)(int, void *, size_t);
using WriteFunction = ssize_t (*)(int, const void *, size_t);

bool setting(const char *name)
{
	const char *value = getenv(name);
	return value != nullptr && value[0] == '1';
}

// Every other call is interrupted, as if a signal arrived during it.
bool interrupted()
{
	static unsigned calls;
	return setting("QEL_FAULT_EINTR") && (calls++ % 2) == 0;
}

bool is_fault_file(int fd)
{
	const char *name = getenv("QEL_FAULT_FILE");
	if (name == nullptr)
		return false;
	char link[64], path[4096];
	snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, path, sizeof path - 1);
	if (n <= 0)
		return false;
	path[n] = '\0';
	return strstr(path, name) != nullptr;
}

// Waits until the file QEL_FAULT_HOLD names exists, if it names one.
void hold()
{
	const char *release = getenv("QEL_FAULT_HOLD");
	const char *held = getenv("QEL_FAULT_HELD");
	struct stat st;
	if (release != nullptr && held != nullptr && stat(release, &st) != 0)
		close(open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
	struct timespec pause = {0, 5 * 1000 * 1000};
	while (release != nullptr && stat(release, &st) != 0)
		nanosleep(&pause, nullptr);
}

// Whether the path of `name` in directory `directory_fd` holds QEL_FAULT_FILE.
bool is_fault_path(int directory_fd, const char *name)
{
	const char *text = getenv("QEL_FAULT_FILE");
	if (text == nullptr)
		return false;
	char link[64], path[4096];
	snprintf(link, sizeof link, "/proc/self/fd/%d", directory_fd);
	ssize_t n = directory_fd == AT_FDCWD ? -1 : readlink(link, path, sizeof path - 1);
	if (n < 0)
		n = 0;
	snprintf(path + n, sizeof path - static_cast<size_t>(n), "/%s", name);
	return strstr(path, text) != nullptr;
}

// Notes the path of `fd`, about to be synced, in the file QEL_FAULT_SYNC_LOG names.
void note_sync(int fd)
{
	static WriteFunction real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
	const char *log = getenv("QEL_FAULT_SYNC_LOG");
	if (log == nullptr)
		return;
	char link[64], path[4097];
	snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, path, sizeof path - 1);
	size_t length = n > 0 ? static_cast<size_t>(n) : 0;
	path[length++] = '\n';
	int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (out >= 0) {
		real_write(out, path, length);
		close(out);
	}
}

// Whether the call counted in `*given` is to fail, as setting `name`
// ("all", or how many calls) says; counts it when it is.
bool fault_due(const char *name, long *given)
{
	const char *count = getenv(name);
	if (count == nullptr || (strcmp(count, "all") != 0 && *given >= atol(count)))
		return false;
	(*given)++;
	return true;
}

// The errno named by `name` (EBUSY when unset or unknown).
int named_errno(const char *name)
{
	static const struct {
		const char *name;
		int value;
	} errnos[] = {{"EEXIST", EEXIST}, {"EPERM", EPERM}, {"EACCES", EACCES}, {"EIO", EIO}};
	for (const auto &known : errnos)
		if (name != nullptr && strcmp(name, known.name) == 0)
			return known.value;
	return EBUSY;
}

} // namespace

using RenameatFunction = int (*)(int, const char *, int, const char *);
using UnlinkatFunction = int (*)(int, const char *, int);
using OpenatFunction = int (*)(int, const char *, int, ...);
using SyncFunction = int (*)(int);

// How far the clocks of spans of time have been put ahead (QEL_FAULT_SUSPEND).
static time_t slept_seconds;

extern "C" int renameat(int old_directory, const char *old_name, int new_directory, const char *new_name)
{
	static RenameatFunction real_renameat = reinterpret_cast<RenameatFunction>(dlsym(RTLD_NEXT, "renameat"));
	static long given;
	static long suspended;
	if (is_fault_path(new_directory, new_name) && fault_due("QEL_FAULT_RENAME", &given)) {
		errno = named_errno(getenv("QEL_FAULT_RENAME_ERRNO"));
		return -1;
	}
	const char *suspend = getenv("QEL_FAULT_SUSPEND");
	if (suspend != nullptr && suspended++ == 0 && is_fault_path(new_directory, new_name)) {
		slept_seconds = atol(suspend);
		errno = EBUSY;
		return -1;
	}
	return real_renameat(old_directory, old_name, new_directory, new_name);
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *now)
{
	using ClockFunction = int (*)(clockid_t, struct timespec *);
	static ClockFunction real_clock_gettime = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, "clock_gettime"));
	int result = real_clock_gettime(clock, now);
	if (result == 0 && (clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME))
		now->tv_sec += slept_seconds;
	return result;
}

extern "C" int unlinkat(int directory, const char *name, int flags)
{
	static UnlinkatFunction real_unlinkat = reinterpret_cast<UnlinkatFunction>(dlsym(RTLD_NEXT, "unlinkat"));
	static long given;
	if (is_fault_path(directory, name) && fault_due("QEL_FAULT_UNLINK_EIO", &given)) {
		errno = EIO;
		return -1;
	}
	return real_unlinkat(directory, name, flags);
}

extern "C" int openat(int directory, const char *name, int flags, ...)
{
	static OpenatFunction real_openat = reinterpret_cast<OpenatFunction>(dlsym(RTLD_NEXT, "openat"));
	static long given;
	mode_t mode = 0;
	if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
		va_list arguments;
		va_start(arguments, flags);
		mode = static_cast<mode_t>(va_arg(arguments, int));
		va_end(arguments);
	}
	if ((flags & O_TMPFILE) == O_TMPFILE && setting("QEL_FAULT_NO_TMPFILE")) {
		errno = EOPNOTSUPP;
		return -1;
	}
	bool for_writing = (flags & O_ACCMODE) != O_RDONLY && (flags & (O_CREAT | O_TMPFILE)) == 0;
	if (for_writing && is_fault_path(directory, name) && fault_due("QEL_FAULT_OPEN_BUSY", &given)) {
		errno = EBUSY;
		return -1;
	}
	return real_openat(directory, name, flags, mode);
}

extern "C" int fsync(int fd)
{
	static int (*real_fsync)(int) = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
	note_sync(fd);
	if (setting("QEL_FAULT_HOLD_SYNC") && is_fault_file(fd))
		hold();
	if (setting("QEL_FAULT_SYNC_EIO") && is_fault_file(fd)) {
		errno = EIO;
		return -1;
	}
	return real_fsync(fd);
}

extern "C" int fdatasync(int fd)
{
	static SyncFunction real_fdatasync = reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, "fdatasync"));
	note_sync(fd);
	if (setting("QEL_FAULT_HOLD_SYNC") && is_fault_file(fd))
		hold();
	if (setting("QEL_FAULT_SYNC_EIO") && is_fault_file(fd)) {
		errno = EIO;
		return -1;
	}
	return real_fdatasync(fd);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
	static ReadFunction real_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
	if (interrupted()) {
		errno = EINTR;
		return -1;
	}
	if (fd == 0 && setting("QEL_FAULT_STDIN_EIO")) {
		errno = EIO;
		return -1;
	}
	return real_read(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
	static WriteFunction real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
	static long written_to_fault_file;
	if (interrupted()) {
		errno = EINTR;
		return -1;
	}
	static bool stdout_failed;
	const char *stdout_text = getenv("QEL_FAULT_STDOUT_TEXT");
	if (fd == 1 && stdout_text != nullptr && !stdout_failed &&
	    memmem(buffer, count, stdout_text, strlen(stdout_text)) != nullptr) {
		stdout_failed = true;
		errno = EIO;
		return -1;
	}
	if (setting("QEL_FAULT_SHORT") && count > 7)
		count = 7;
	static bool failed_once;
	if (is_fault_file(fd)) {
		if (!setting("QEL_FAULT_HOLD_SYNC"))
			hold();
		const char *after = getenv("QEL_FAULT_AFTER");
		if (after != nullptr && !(setting("QEL_FAULT_ONCE") && failed_once)) {
			long limit = atol(after);
			if (written_to_fault_file >= limit) {
				failed_once = true;
				errno = EIO;
				return -1;
			}
			if (written_to_fault_file + static_cast<long>(count) > limit)
				count = static_cast<size_t>(limit - written_to_fault_file);
		}
		ssize_t n = real_write(fd, buffer, count);
		if (n > 0)
			written_to_fault_file += n;
		return n;
	}
	return real_write(fd, buffer, count);
}
