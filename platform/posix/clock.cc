// The DOS clock (INT 21h 2Ah to 2Dh): the host's local time plus an offset
// kept per user in $XDG_STATE_HOME/qel-dos/clock (else
// $HOME/.local/state/qel-dos/clock). Each read takes the offset afresh, so a
// change made by a child interpreter shows on the next read; a change is
// written to a temporary file and renamed over the old one. The host clock
// itself is never set.
#include "platform/dos.h"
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

enum { STATE_PATH_MAX = 4096, FIRST_YEAR = 1980, LAST_YEAR = 2099 };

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
static long long clock_offset()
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
static int keep_clock_offset(long long offset)
{
	char text[CLOCK_STATE_MAX];
	size_t length = format_clock_state(offset, text);
	return keep_state_file("clock", text, length);
}

static bool in_dos_years(const struct tm &local)
{
	return local.tm_year + 1900 >= FIRST_YEAR && local.tm_year + 1900 <= LAST_YEAR;
}

// The local time `now`, broken down; false when it is outside the years DOS keeps.
static bool dos_years_local_time(time_t now, struct tm *local)
{
	return localtime_r(&now, local) != nullptr && in_dos_years(*local);
}

// The DOS clock's local time, broken down. DOS keeps 1980 to 2099: an offset
// that leads outside them is a corrupt state, as if there were none, so a
// clock set to the end of 2099 falls back to the host's time when it runs
// past it. A host clock itself outside those years reads as their nearest end.
static struct tm dos_local_time(time_t host_now, long long offset)
{
	struct tm local;
	if (dos_years_local_time(static_cast<time_t>(host_now + offset), &local) ||
	    dos_years_local_time(host_now, &local))
		return local;
	bool too_early = localtime_r(&host_now, &local) == nullptr || local.tm_year + 1900 < FIRST_YEAR;
	struct tm end = {};
	if (too_early) {
		end.tm_year = FIRST_YEAR - 1900;
		end.tm_mday = 1;
	} else {
		end.tm_year = LAST_YEAR - 1900;
		end.tm_mon = 11;
		end.tm_mday = 31;
		end.tm_hour = 23;
		end.tm_min = 59;
		end.tm_sec = 59;
	}
	end.tm_isdst = -1;
	mktime(&end); // fills in the day of the week
	return end;
}

DosDate get_date()
{
	struct tm local = dos_local_time(time(nullptr), clock_offset());
	DosDate date;
	date.year = static_cast<uint16_t>(local.tm_year + 1900);
	date.month = static_cast<uint8_t>(local.tm_mon + 1);
	date.day = static_cast<uint8_t>(local.tm_mday);
	date.weekday = static_cast<uint8_t>(local.tm_wday);
	return date;
}

DosTime get_time()
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	struct tm local = dos_local_time(now.tv_sec, clock_offset());
	DosTime time;
	time.hour = static_cast<uint8_t>(local.tm_hour);
	time.minute = static_cast<uint8_t>(local.tm_min);
	time.second = static_cast<uint8_t>(local.tm_sec);
	time.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
	return time;
}

static bool is_leap_year(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static int days_in_month(int year, int month)
{
	static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Keeps as the new offset the distance from the host's time to `wanted`, a
// DOS local time; -1 when it falls outside the years DOS keeps.
static int keep_local_time(struct tm wanted, time_t host_now)
{
	wanted.tm_isdst = -1;
	time_t target = mktime(&wanted);
	if (target == static_cast<time_t>(-1) || wanted.tm_year + 1900 < FIRST_YEAR || wanted.tm_year + 1900 > LAST_YEAR)
		return -1;
	return keep_clock_offset(static_cast<long long>(target) - static_cast<long long>(host_now));
}

int set_date(int year, int month, int day)
{
	if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
		return -1;
	time_t host_now = time(nullptr);
	struct tm wanted = dos_local_time(host_now, clock_offset());
	wanted.tm_year = year - 1900;
	wanted.tm_mon = month - 1;
	wanted.tm_mday = day;
	return keep_local_time(wanted, host_now);
}

int set_time(int hour, int minute, int second, int hundredths)
{
	if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 || hundredths > 99)
		return -1;
	time_t host_now = time(nullptr);
	struct tm wanted = dos_local_time(host_now, clock_offset());
	wanted.tm_hour = hour;
	wanted.tm_min = minute;
	wanted.tm_sec = second;
	return keep_local_time(wanted, host_now);
}
