// The DOS clock's host side on POSIX: the time and the local calendar
// (localtime_r), and the offset kept per user in
// $XDG_STATE_HOME/qel-dos/clock (else $HOME/.local/state/qel-dos/clock).
// Each read takes the offset afresh, so a change made by a child interpreter
// shows on the next read; a change is written to a temporary file and renamed
// over the old one. The host clock itself is never set.
#include "platform/common/clock.h"
#include "platform/common/clock_state.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

enum { STATE_PATH_MAX = 4096 };

// The state directory's path into `out`; false when no home is known.
bool state_directory(char *out, size_t size)
{
	const char *state_home = getenv("XDG_STATE_HOME");
	int n;
	if (state_home != nullptr && state_home[0] == '/') {
		n = snprintf(out, size, "%s/qel-dos", state_home);
	} else {
		// A relative HOME would put the state in whatever directory is
		// current, a data directory others fill: the user's home from the
		// password database serves instead.
		const char *home = getenv("HOME");
		if (home == nullptr || home[0] != '/') {
			struct passwd *user = getpwuid(getuid());
			home = user != nullptr ? user->pw_dir : nullptr;
		}
		if (home == nullptr || home[0] != '/')
			return false;
		n = snprintf(out, size, "%s/.local/state/qel-dos", home);
	}
	return n > 0 && static_cast<size_t>(n) < size;
}

// The path of `name` in the state directory `directory` into `out`.
static bool state_path(const char *directory, const char *name, char *out, size_t size)
{
	int n = snprintf(out, size, "%s/%s", directory, name);
	return n > 0 && static_cast<size_t>(n) < size;
}

// The offset of the DOS clock from the host's, in seconds; 0 when the state
// file is missing, unreadable or not in its format.
long long host_clock_offset()
{
	char directory[STATE_PATH_MAX];
	char path[STATE_PATH_MAX];
	if (!state_directory(directory, sizeof directory) || !state_path(directory, "clock", path, sizeof path))
		return 0;
	int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return 0;
	char text[CLOCK_STATE_MAX];
	size_t length = 0;
	ssize_t n;
	while (length < sizeof text && ((n = read(fd, text + length, sizeof text - length)) > 0 || (n < 0 && errno == EINTR)))
		if (n > 0)
			length += static_cast<size_t>(n);
	close(fd);
	return length < sizeof text ? parse_clock_state(text, length) : 0;
}

// Makes `path` and its parents as directories (mode 0700 for new ones).
static bool make_directories(char *path)
{
	for (char *p = path + 1; *p != '\0'; p++) {
		if (*p != '/')
			continue;
		*p = '\0';
		bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
		*p = '/';
		if (!made)
			return false;
	}
	return mkdir(path, 0700) == 0 || errno == EEXIST;
}

// Replaces the state file `name`: a temporary file in the state directory,
// written whole and synced, then renamed over the old one.
int keep_state_file(const char *name, const char *text, size_t length)
{
	char directory[STATE_PATH_MAX];
	char path[STATE_PATH_MAX];
	char pattern[STATE_PATH_MAX];
	char temporary[STATE_PATH_MAX];
	int n = snprintf(pattern, sizeof pattern, ".%s.XXXXXX", name);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof pattern)
		return -1;
	if (!state_directory(directory, sizeof directory) || !make_directories(directory) ||
	    !state_path(directory, name, path, sizeof path) ||
	    !state_path(directory, pattern, temporary, sizeof temporary))
		return -1;
	int fd = mkstemp(temporary);
	if (fd < 0)
		return -1;
	bool written = write_all(fd, text, length) == 0 && fsync(fd) == 0;
	written = close(fd) == 0 && written;
	if (!written || rename(temporary, path) != 0) {
		unlink(temporary);
		return -1;
	}
	return 0;
}

// Keeps `offset` as the clock's new offset.
int host_keep_clock_offset(long long offset)
{
	char text[CLOCK_STATE_MAX];
	size_t length = format_clock_state(offset, text);
	return keep_state_file("clock", text, length);
}

void host_now(long long *seconds, int *hundredths)
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	*seconds = static_cast<long long>(now.tv_sec);
	*hundredths = static_cast<int>(now.tv_nsec / 10000000);
}

bool host_local_time(long long seconds, LocalTime *out)
{
	time_t when = static_cast<time_t>(seconds);
	struct tm local;
	if (localtime_r(&when, &local) == nullptr)
		return false;
	*out = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
			 local.tm_min, local.tm_sec, local.tm_wday};
	return true;
}
