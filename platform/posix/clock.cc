// The DOS clock's host side on POSIX: the time and the local calendar
// (localtime_r), and the offset kept per user in
// $XDG_STATE_HOME/qel-dos/clock (else $HOME/.local/state/qel-dos/clock).
// Each read takes the offset afresh, so a change made by a child interpreter
// shows on the next read; a change replaces the state file whole
// (state_file.cc). The host clock itself is never set.
#include "platform/dos.h"
#include "platform/common/clock.h"
#include "platform/common/clock_state.h"
#include "platform/posix/host.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// The offset of the DOS clock from the host's, in seconds; 0 when the state
// file is missing, unreadable or not in its format.
long long host_clock_offset()
{
	char text[CLOCK_STATE_MAX];
	long length = read_state_file("clock", text, sizeof text);
	return length >= 0 ? parse_clock_state(text, static_cast<size_t>(length)) : 0;
}

// Keeps `offset` as the clock's new offset.
int host_keep_clock_offset(long long offset)
{
	char text[CLOCK_STATE_MAX];
	size_t length = format_clock_state(offset, text);
	return keep_state_file("clock", text, length);
}

// Names the clock's state file and strerror's reason after `text`, or says
// that no state directory could be had.
void report_clock_failure(const char *text)
{
	int error;
	const char *path = failed_state_file(&error);
	char line[HOST_PATH_MAX + 256];
	if (path[0] == '\0')
		snprintf(line, sizeof line, "%s: no state directory: no home directory is known, or its path is too long", text);
	else
		snprintf(line, sizeof line, "%s: %s: %s", text, path, strerror(error));
	report_failure(line);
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
