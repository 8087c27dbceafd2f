// The DOS clock (INT 21h 2Ah to 2Dh), the same on every host: the host's
// time plus a per-user offset, taken afresh on every read, shown as local
// time. Setting the date or the time keeps a new offset and never touches
// the host clock. DOS keeps the years 1980 to 2099.
#include "platform/dos.h"
#include "platform/common/clock.h"

void (*read_host_time)(long long *seconds, int *hundredths) = host_now;

static bool is_leap_year(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
	static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

static bool in_dos_years(const LocalTime &local)
{
	return local.year >= FIRST_YEAR && local.year <= LAST_YEAR;
}

// The DOS clock's local time now; the host's time it was taken from goes to
// `now` and its hundredths to `hundredths`. DOS keeps 1980 to 2099: an
// offset that leads outside them is a corrupt state, as if there were none,
// so a clock set to the end of 2099 falls back to the host's time when it
// runs past it. A host clock itself outside those years reads as their
// nearest end.
static LocalTime dos_local_time(long long *now, int *hundredths)
{
	read_host_time(now, hundredths);
	LocalTime local = {};
	if (host_local_time(*now + host_clock_offset(), &local) && in_dos_years(local))
		return local;
	bool known = host_local_time(*now, &local);
	if (known && in_dos_years(local))
		return local;
	// 1980-01-01 was a Tuesday, 2099-12-31 is a Thursday.
	if (!known || local.year < FIRST_YEAR)
		return LocalTime{FIRST_YEAR, 1, 1, 0, 0, 0, 2};
	return LocalTime{LAST_YEAR, 12, 31, 23, 59, 59, 4};
}

DosDate get_date()
{
	long long now;
	int hundredths;
	LocalTime local = dos_local_time(&now, &hundredths);
	DosDate date;
	date.year = static_cast<uint16_t>(local.year);
	date.month = static_cast<uint8_t>(local.month);
	date.day = static_cast<uint8_t>(local.day);
	date.weekday = static_cast<uint8_t>(local.weekday);
	return date;
}

DosTime get_time()
{
	long long now;
	int hundredths;
	LocalTime local = dos_local_time(&now, &hundredths);
	DosTime time;
	time.hour = static_cast<uint8_t>(local.hour);
	time.minute = static_cast<uint8_t>(local.minute);
	time.second = static_cast<uint8_t>(local.second);
	time.hundredths = static_cast<uint8_t>(hundredths);
	return time;
}

// Keeps as the new offset the distance from the host's time to `wanted`, a
// DOS local time, taken at the host's time `now`; -1 when it falls outside
// the years DOS keeps.
static int keep_local_time(const LocalTime &wanted, long long now)
{
	long long target;
	LocalTime reached;
	if (!host_seconds_of(wanted, &target) || !host_local_time(target, &reached) || !in_dos_years(reached))
		return -1;
	return host_keep_clock_offset(target - now);
}

int set_date(int year, int month, int day)
{
	if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
		return -1;
	long long now;
	int now_hundredths;
	LocalTime wanted = dos_local_time(&now, &now_hundredths);
	wanted.year = year;
	wanted.month = month;
	wanted.day = day;
	return keep_local_time(wanted, now);
}

int set_time(int hour, int minute, int second, int hundredths)
{
	if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 || hundredths > 99)
		return -1;
	long long now;
	int now_hundredths;
	LocalTime wanted = dos_local_time(&now, &now_hundredths);
	wanted.hour = hour;
	wanted.minute = minute;
	wanted.second = second;
	return keep_local_time(wanted, now);
}
