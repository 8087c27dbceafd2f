// The DOS clock's arithmetic, shared by both hosts, and the host calls it
// stands on; not for the program.
#ifndef QEL_PLATFORM_COMMON_CLOCK_H
#define QEL_PLATFORM_COMMON_CLOCK_H

enum { FIRST_YEAR = 1980, LAST_YEAR = 2099 };

// A local time broken down, as the host's calendar gives it.
struct LocalTime {
	int year;
	int month;   // 1 to 12
	int day;     // 1 to 31
	int hour;
	int minute;
	int second;
	int weekday; // 0 is Sunday
};

/// The number of days in `month` (1 to 12) of `year`.
int days_in_month(int year, int month);

// Defined by each host.

/// The host's time now: seconds since 1970-01-01 00:00 UTC, and hundredths.
void host_now(long long *seconds, int *hundredths);

/// The host's time now, as host_now() gives it: the one way the DOS clock
/// reads it, so a test can stand a clock of its own in.
extern void (*read_host_time)(long long *seconds, int *hundredths);

/// `seconds` since 1970 UTC as local time in `out`; false when the host cannot say.
bool host_local_time(long long seconds, LocalTime *out);

/// The DOS clock's offset from the host's, in seconds, read afresh from the
/// per-user state; 0 when it is missing or corrupt.
long long host_clock_offset();

/// Keeps `offset` in the per-user state, replacing the old one whole; 0, or -1 when it cannot be kept.
int host_keep_clock_offset(long long offset);

#endif
