// The DOS clock (INT 21h 2Ah to 2Dh), the same on every host: the host's
// local time plus a per-user offset, taken afresh on every read. The offset
// counts in seconds on the calendar of local time, not of UTC: DOS has no
// daylight saving time, so a time set is shown as it was typed, even one
// the host's zone skips or repeats, and runs on from there as a plain
// clock, moving only when the host's own local time moves. Setting the
// date or the time keeps a new offset and never touches the host clock.
// DOS keeps the years 1980 to 2099.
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

enum : long long { SECONDS_PER_DAY = 86400, DAYS_PER_ERA = 146097, DAYS_TO_1970 = 719468 };

// Days from 1970-01-01 to `year`-`month`-`day` on the Gregorian calendar,
// its years counted from March so that a leap day ends its year, in eras of
// 400 years.
static long long days_from_civil(int year, int month, int day)
{
	long long y = month <= 2 ? year - 1 : year;
	long long era = (y >= 0 ? y : y - 399) / 400;
	long long year_of_era = y - era * 400;
	long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
	long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
	return era * DAYS_PER_ERA + day_of_era - DAYS_TO_1970;
}

// A local time as seconds on its calendar, counted from 1970-01-01 00:00.
static long long calendar_seconds(const LocalTime &local)
{
	return days_from_civil(local.year, local.month, local.day) * SECONDS_PER_DAY + local.hour * 3600 +
	       local.minute * 60 + local.second;
}

// The local time `seconds` after 1970-01-01 00:00 on the calendar.
static LocalTime calendar_time(long long seconds)
{
	long long days = seconds / SECONDS_PER_DAY;
	long long second_of_day = seconds % SECONDS_PER_DAY;
	if (second_of_day < 0) {
		days--;
		second_of_day += SECONDS_PER_DAY;
	}
	long long shifted = days + DAYS_TO_1970;
	long long era = (shifted >= 0 ? shifted : shifted - DAYS_PER_ERA + 1) / DAYS_PER_ERA;
	long long day_of_era = shifted - era * DAYS_PER_ERA;
	long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
	long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
	long long month_from_march = (5 * day_of_year + 2) / 153;
	int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
	int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
	int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
	// 1970-01-01 was a Thursday.
	int weekday = static_cast<int>(((days % 7) + 11) % 7);
	return LocalTime{year, month, day, static_cast<int>(second_of_day / 3600),
			 static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60), weekday};
}

// Whether calendar seconds fall in the years DOS keeps.
static bool in_dos_years(long long seconds)
{
	return seconds >= days_from_civil(FIRST_YEAR, 1, 1) * SECONDS_PER_DAY &&
	       seconds < days_from_civil(LAST_YEAR + 1, 1, 1) * SECONDS_PER_DAY;
}

// The DOS clock read once.
struct ClockReading {
	LocalTime local;         // the DOS clock's local time
	int hundredths;          // the host's
	bool host_known;         // the host could say its own local time
	long long host_seconds;  // that local time, as calendar seconds
};

// Reads the DOS clock. DOS keeps 1980 to 2099: an offset that leads outside
// them is a corrupt state, as if there were none, so a clock set to the end
// of 2099 falls back to the host's time when it runs past it. A host clock
// itself outside those years reads as their nearest end.
static ClockReading read_clock()
{
	long long now;
	ClockReading reading = {};
	read_host_time(&now, &reading.hundredths);
	LocalTime host = {};
	reading.host_known = host_local_time(now, &host);
	if (reading.host_known) {
		reading.host_seconds = calendar_seconds(host);
		long long dos = reading.host_seconds + host_clock_offset();
		if (in_dos_years(dos)) {
			reading.local = calendar_time(dos);
			return reading;
		}
		if (in_dos_years(reading.host_seconds)) {
			reading.local = calendar_time(reading.host_seconds);
			return reading;
		}
	}
	// 1980-01-01 was a Tuesday, 2099-12-31 is a Thursday.
	if (!reading.host_known || host.year < FIRST_YEAR)
		reading.local = LocalTime{FIRST_YEAR, 1, 1, 0, 0, 0, 2};
	else
		reading.local = LocalTime{LAST_YEAR, 12, 31, 23, 59, 59, 4};
	return reading;
}

DosDate get_date()
{
	LocalTime local = read_clock().local;
	DosDate date;
	date.year = static_cast<uint16_t>(local.year);
	date.month = static_cast<uint8_t>(local.month);
	date.day = static_cast<uint8_t>(local.day);
	date.weekday = static_cast<uint8_t>(local.weekday);
	return date;
}

DosTime get_time()
{
	ClockReading reading = read_clock();
	DosTime time;
	time.hour = static_cast<uint8_t>(reading.local.hour);
	time.minute = static_cast<uint8_t>(reading.local.minute);
	time.second = static_cast<uint8_t>(reading.local.second);
	time.hundredths = static_cast<uint8_t>(reading.hundredths);
	return time;
}

// Keeps as the new offset the distance from the host's local time in
// `reading` to `wanted`, a DOS local time; -1 when the host cannot say its
// own or `wanted` falls outside the years DOS keeps.
static int keep_local_time(const LocalTime &wanted, const ClockReading &reading)
{
	long long target = calendar_seconds(wanted);
	if (!reading.host_known || !in_dos_years(target))
		return -1;
	return host_keep_clock_offset(target - reading.host_seconds);
}

int set_date(int year, int month, int day)
{
	if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
		return -1;
	ClockReading reading = read_clock();
	LocalTime wanted = reading.local;
	wanted.year = year;
	wanted.month = month;
	wanted.day = day;
	return keep_local_time(wanted, reading);
}

int set_time(int hour, int minute, int second, int hundredths)
{
	if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 || hundredths > 99)
		return -1;
	ClockReading reading = read_clock();
	LocalTime wanted = reading.local;
	wanted.hour = hour;
	wanted.minute = minute;
	wanted.second = second;
	return keep_local_time(wanted, reading);
}
