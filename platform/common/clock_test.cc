// The DOS clock on the host's calendar, read from a host clock the test
// sets: a host clock outside the years DOS keeps, and times that the
// host's daylight saving time skips or repeats, which DOS, having none,
// takes as typed. The same tests on every host.
#include "platform/dos.h"
#include "platform/common/clock.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The host clock the DOS clock reads in these tests.
long long host_seconds;
int host_hundredths;

void test_host_time(long long *seconds, int *hundredths)
{
	*seconds = host_seconds;
	*hundredths = host_hundredths;
}

// Seconds since 1970-01-01 00:00 UTC of a time given in UTC.
long long utc(int year, int month, int day, int hour, int minute, int second)
{
	// Days from 1970-01-01 of the proleptic Gregorian calendar, the year
	// counted from March so that a leap day is the last of its year.
	int y = month <= 2 ? year - 1 : year;
	long long era = (y >= 0 ? y : y - 399) / 400;
	long long year_of_era = y - era * 400;
	long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
	long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
	long long days = era * 146097 + day_of_era - 719468;
	return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The zone the tests run in: New York's, where clocks went forward from 2:00
// to 3:00 on 3-14-2027 and go back from 2:00 to 1:00 on 11-7-2027.
const char zone_name[] = "America/New_York";

// The DOS clock with its state in a temporary directory, the host's time
// set by the test and local time New York's. On POSIX the zone is set here;
// Windows keeps its own whatever a process sets, and under Wine follows the
// TZ a process started with (CTest gives it), so there the tests run only
// when TZ names the zone.
class SetHostClock : public ::testing::Test {
protected:
	TempDir state;
#ifdef _WIN32
	char saved_app_data[MAX_PATH] = "";

	void SetUp() override
	{
		const char *zone = getenv("TZ");
		if (zone == nullptr || std::string(zone) != zone_name)
			GTEST_SKIP() << "Windows' own time zone is in effect; run with TZ=" << zone_name;
		GetEnvironmentVariableA("LOCALAPPDATA", saved_app_data, sizeof saved_app_data);
		SetEnvironmentVariableA("LOCALAPPDATA", state.path.c_str());
		start();
	}

	void TearDown() override
	{
		read_host_time = host_now;
		SetEnvironmentVariableA("LOCALAPPDATA", saved_app_data[0] != '\0' ? saved_app_data : nullptr);
	}
#else
	bool had_zone = getenv("TZ") != nullptr;
	std::string saved_zone = had_zone ? getenv("TZ") : "";

	void SetUp() override
	{
		setenv("TZ", zone_name, 1);
		tzset();
		setenv("XDG_STATE_HOME", state.path.c_str(), 1);
		start();
	}

	void TearDown() override
	{
		read_host_time = host_now;
		unsetenv("XDG_STATE_HOME");
		if (had_zone)
			setenv("TZ", saved_zone.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}
#endif

	// The host clock at noon in New York on 6-15-2026, far from any change.
	void start()
	{
		LocalTime check;
		ASSERT_TRUE(host_local_time(utc(2027, 3, 14, 7, 30, 0), &check));
		ASSERT_EQ(check.hour, 3) << "local time is not New York's (is tzdata installed?)";
		read_host_time = test_host_time;
		host_seconds = utc(2026, 6, 15, 16, 0, 0);
		host_hundredths = 42;
	}

	static std::string date_text(const DosDate &date)
	{
		static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
		char text[32];
		snprintf(text, sizeof text, "%s %02d-%02d-%d", weekdays[date.weekday % 7], date.month, date.day,
			 date.year);
		return text;
	}

	static std::string time_text(const DosTime &time)
	{
		char text[32];
		snprintf(text, sizeof text, "%2d:%02d:%02d", time.hour, time.minute, time.second);
		return text;
	}

	// The DOS clock as DATE /T and TIME /T would show it, without hundredths.
	static std::string shown() { return date_text(get_date()) + " " + time_text(get_time()); }
};

// A host clock outside 1980 to 2099, with no offset, reads as the nearest
// end of those years, never the other one.
TEST_F(SetHostClock, HostTimeOutsideTheYearsDosKeepsReadsAsTheirNearestEnd)
{
	struct Case {
		long long host;
		const char *shown;
	};
	const Case cases[] = {
		{utc(1900, 3, 1, 12, 0, 0), "Tue 01-01-1980  0:00:00"},
		{utc(1975, 6, 15, 12, 0, 0), "Tue 01-01-1980  0:00:00"},
		{utc(1980, 1, 1, 4, 59, 59), "Tue 01-01-1980  0:00:00"},
		{utc(2100, 1, 1, 5, 0, 0), "Thu 12-31-2099 23:59:59"},
		{utc(2150, 6, 15, 12, 0, 0), "Thu 12-31-2099 23:59:59"},
		{utc(3000, 1, 1, 0, 0, 0), "Thu 12-31-2099 23:59:59"},
	};
	for (const Case &c : cases) {
		host_seconds = c.host;
		EXPECT_EQ(shown(), c.shown) << c.host;
		EXPECT_EQ(get_time().hundredths, 42) << c.host;
	}
	// The first and last local seconds inside the years are their own.
	host_seconds = utc(1980, 1, 1, 5, 0, 1);
	EXPECT_EQ(shown(), "Tue 01-01-1980  0:00:01");
	host_seconds = utc(2100, 1, 1, 4, 59, 58);
	EXPECT_EQ(shown(), "Thu 12-31-2099 23:59:58");
}

// A date and time set while the host clock is outside the years run on
// from what was set.
TEST_F(SetHostClock, ClockSetWhileTheHostTimeIsOutsideTheYearsRunsFromWhatWasSet)
{
	for (long long host : {utc(1975, 6, 15, 12, 0, 0), utc(2150, 6, 15, 12, 0, 0)}) {
		host_seconds = host;
		ASSERT_EQ(set_date(2001, 6, 15), 0);
		ASSERT_EQ(set_time(9, 5, 0, 0), 0);
		EXPECT_EQ(shown(), "Fri 06-15-2001  9:05:00") << host;
		host_seconds += 65;
		EXPECT_EQ(shown(), "Fri 06-15-2001  9:06:05") << host;
	}
}

// A date and time typed into the DOS clock, and what it shows a while later.
struct TypedTimeCase {
	const char *name;
	int month, day, year;
	int hour, minute, second;
	bool time_first;   // TIME typed before DATE
	long long later;   // seconds of the host clock after the setting
	const char *shown; // the DOS clock then
};

void PrintTo(const TypedTimeCase &c, std::ostream *out) { *out << c.name; }

class TypedTime : public SetHostClock, public ::testing::WithParamInterface<TypedTimeCase> {};

// DOS has no daylight saving time: the time typed is the time shown, even
// one New York's clocks skip or repeat, and it runs on as a plain clock.
TEST_P(TypedTime, IsShownAsTypedAndRunsOnWithoutDaylightSaving)
{
	const TypedTimeCase &c = GetParam();
	if (c.time_first) {
		ASSERT_EQ(set_time(c.hour, c.minute, c.second, 0), 0);
	}
	ASSERT_EQ(set_date(c.year, c.month, c.day), 0);
	if (!c.time_first) {
		ASSERT_EQ(set_time(c.hour, c.minute, c.second, 0), 0);
	}
	host_seconds += c.later;
	EXPECT_EQ(shown(), c.shown);
}

const TypedTimeCase typed_time_cases[] = {
	{"InTheHourSkippedInSpring", 3, 14, 2027, 2, 30, 0, false, 0, "Sun 03-14-2027  2:30:00"},
	{"RunningOnInTheSkippedHour", 3, 14, 2027, 2, 30, 0, false, 61, "Sun 03-14-2027  2:31:01"},
	{"RunningIntoTheSkippedHour", 3, 14, 2027, 1, 59, 30, false, 60, "Sun 03-14-2027  2:00:30"},
	{"RunningOutOfTheSkippedHour", 3, 14, 2027, 2, 59, 30, false, 60, "Sun 03-14-2027  3:00:30"},
	{"TimeThenDateInTheSkippedHour", 3, 14, 2027, 2, 30, 0, true, 0, "Sun 03-14-2027  2:30:00"},
	{"InTheHourRepeatedInAutumn", 11, 7, 2027, 1, 30, 0, false, 0, "Sun 11-07-2027  1:30:00"},
	{"RunningOnThroughTheRepeatedHour", 11, 7, 2027, 1, 30, 0, false, 40 * 60, "Sun 11-07-2027  2:10:00"},
	{"RunningIntoTheRepeatedHour", 11, 7, 2027, 0, 59, 30, false, 60, "Sun 11-07-2027  1:00:30"},
	{"RunningOutOfTheRepeatedHour", 11, 7, 2027, 1, 59, 30, false, 60, "Sun 11-07-2027  2:00:30"},
	{"TimeThenDateInTheRepeatedHour", 11, 7, 2027, 1, 30, 0, true, 0, "Sun 11-07-2027  1:30:00"},
	{"TimeThenDateRunningOnThroughTheRepeatedHour", 11, 7, 2027, 1, 30, 0, true, 40 * 60, "Sun 11-07-2027  2:10:00"},
	{"AfterTheChangeInAutumn", 11, 7, 2027, 2, 30, 0, false, 0, "Sun 11-07-2027  2:30:00"},
};

INSTANTIATE_TEST_SUITE_P(NewYork, TypedTime, ::testing::ValuesIn(typed_time_cases),
			 [](const ::testing::TestParamInfo<TypedTimeCase> &info) { return std::string(info.param.name); });

// Without an offset the DOS clock is the host's local time, so it goes
// forward and back with the host's own clock.
TEST_F(SetHostClock, WithoutAnOffsetTheClockIsTheHostsLocalTimeThroughItsChanges)
{
	struct Case {
		long long host;
		const char *shown;
	};
	const Case cases[] = {
		{utc(2027, 3, 14, 6, 59, 0), "Sun 03-14-2027  1:59:00"},
		{utc(2027, 3, 14, 7, 1, 0), "Sun 03-14-2027  3:01:00"},
		{utc(2027, 11, 7, 5, 59, 0), "Sun 11-07-2027  1:59:00"},
		{utc(2027, 11, 7, 6, 1, 0), "Sun 11-07-2027  1:01:00"},
	};
	for (const Case &c : cases) {
		host_seconds = c.host;
		EXPECT_EQ(shown(), c.shown) << c.host;
	}
}

} // namespace
