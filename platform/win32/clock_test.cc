// The DOS clock on Windows: an offset from the system time kept under
// %LOCALAPPDATA%\qel-dos, never the Windows clock itself.
#include "platform/dos.h"
#include "platform/win32/host.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class Clock : public ::testing::Test {
protected:
	TempDir local_app_data;
	char saved[MAX_PATH] = "";

	void SetUp() override
	{
		GetEnvironmentVariableA("LOCALAPPDATA", saved, sizeof saved);
		SetEnvironmentVariableA("LOCALAPPDATA", local_app_data.path.c_str());
	}

	void TearDown() override { SetEnvironmentVariableA("LOCALAPPDATA", saved[0] != '\0' ? saved : nullptr); }

	std::string state_file() const { return local_app_data.path + "\\qel-dos\\clock"; }
};

TEST_F(Clock, WithoutStateTheDosClockIsTheLocalTime)
{
	SYSTEMTIME before, after;
	GetLocalTime(&before);
	DosDate date = get_date();
	GetLocalTime(&after);
	// Read between two host readings, the date is one of theirs.
	bool is_before = date.year == before.wYear && date.month == before.wMonth && date.day == before.wDay &&
			 date.weekday == before.wDayOfWeek;
	bool is_after = date.year == after.wYear && date.month == after.wMonth && date.day == after.wDay &&
			date.weekday == after.wDayOfWeek;
	EXPECT_TRUE(is_before || is_after) << date.year << "-" << int(date.month) << "-" << int(date.day);
}

TEST_F(Clock, SetDateKeepsAnOffsetInTheStateFileThatLaterReadsSee)
{
	SYSTEMTIME host_before;
	GetSystemTime(&host_before);
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	DosDate date = get_date();
	EXPECT_EQ(date.year, 2001);
	EXPECT_EQ(date.month, 6);
	EXPECT_EQ(date.day, 15);
	EXPECT_EQ(date.weekday, 5); // a Friday
	std::string state = read_file(state_file());
	EXPECT_EQ(state.rfind("offset -", 0), 0u) << state;
	EXPECT_EQ(state.back(), '\n');
	SYSTEMTIME host_after;
	GetSystemTime(&host_after);
	EXPECT_GE(host_after.wYear, host_before.wYear) << "the Windows clock is not set";
	EXPECT_GT(host_after.wYear, 2001);
	EXPECT_EQ(list_dir(local_app_data.path + "\\qel-dos"), (std::vector<std::string>{"clock"}));
}

TEST_F(Clock, SetTimeKeepsTheDateAndSetDateKeepsTheTime)
{
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	ASSERT_EQ(set_time(23, 59, 30, 0), 0);
	DosDate date = get_date();
	DosTime time = get_time();
	EXPECT_EQ(date.day, 15);
	EXPECT_EQ(time.hour, 23);
	EXPECT_EQ(time.minute, 59);
	ASSERT_EQ(set_date(2099, 12, 31), 0);
	EXPECT_EQ(get_time().hour, 23);
}

TEST_F(Clock, ValuesOutsideWhatDosKeepsAreRefusedAndChangeNothing)
{
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	std::string kept = read_file(state_file());
	struct Case {
		int year, month, day;
	} dates[] = {{1979, 12, 31}, {2100, 1, 1}, {2001, 2, 29}, {2001, 13, 1}, {2001, 4, 31}, {2001, 0, 1}};
	for (const Case &c : dates)
		EXPECT_EQ(set_date(c.year, c.month, c.day), -1) << c.year << "-" << c.month << "-" << c.day;
	EXPECT_EQ(set_date(2000, 2, 29), 0) << "a leap day";
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	kept = read_file(state_file());
	struct Time {
		int hour, minute, second, hundredths;
	} times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}, {-1, 0, 0, 0}};
	for (const Time &t : times)
		EXPECT_EQ(set_time(t.hour, t.minute, t.second, t.hundredths), -1) << t.hour << ":" << t.minute;
	EXPECT_EQ(read_file(state_file()), kept);
}

TEST_F(Clock, CorruptStateMeansNoOffset)
{
	make_dirs(local_app_data.path + "\\qel-dos");
	SYSTEMTIME host;
	for (const char *text : {"offset 1000000000000000\n", "offset 12", "garbage\n", ""}) {
		write_file(state_file(), text);
		GetLocalTime(&host);
		DosDate date = get_date();
		EXPECT_EQ(date.year, host.wYear) << text;
	}
}

// An offset that leads outside 1980 to 2099 is a corrupt state: the DOS
// clock reads as the host's, as if there were no offset.
TEST_F(Clock, AnOffsetLeadingOutsideTheYearsDosKeepsMeansNoOffset)
{
	make_dirs(local_app_data.path + "\\qel-dos");
	const long long year = 366LL * 24 * 3600;
	for (long long offset : {150 * year, -100 * year}) {
		write_file(state_file(), "offset " + std::to_string(offset) + "\n");
		SYSTEMTIME host;
		GetLocalTime(&host);
		DosDate date = get_date();
		EXPECT_EQ(date.year, host.wYear) << offset;
		EXPECT_EQ(date.month, host.wMonth) << offset;
	}
	write_file(state_file(), "offset " + std::to_string(2 * year) + "\n");
	SYSTEMTIME host;
	GetLocalTime(&host);
	EXPECT_GE(get_date().year, host.wYear + 1) << "an offset within the years is kept";
}

TEST_F(Clock, WithoutLocalAppDataNothingCanBeKept)
{
	SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
	EXPECT_EQ(set_date(2001, 6, 15), -1);
	SYSTEMTIME host;
	GetLocalTime(&host);
	EXPECT_EQ(get_date().year, host.wYear);
}

// The host's time as DOS reads it: whole seconds since 1970 and the
// hundredths past them, cut, from the system time's 100-nanosecond ticks.
TEST(HostTime, SecondsAndHundredthsOfTheSystemTime)
{
	const unsigned long long epoch = 116444736000000000ULL; // 1970-01-01 in ticks since 1601
	const unsigned long long second = 10000000ULL;
	struct Case {
		unsigned long long ticks;
		long long seconds;
		int hundredths;
	} cases[] = {
		{epoch, 0, 0},
		{epoch + 1, 0, 0},
		{epoch + second / 100 - 1, 0, 0},
		{epoch + second / 100, 0, 1},
		{epoch + second / 2, 0, 50},
		{epoch + second - 1, 0, 99},
		{epoch + second, 1, 0},
		{epoch + 1797948305 * second + 42 * (second / 100) + 7, 1797948305, 42}, // 2026-12-22 14:05:05.42
		{epoch + 4102444799 * second + 99 * (second / 100), 4102444799, 99},    // 2099-12-31 23:59:59.99
	};
	for (const Case &c : cases) {
		long long seconds = -1;
		int hundredths = -1;
		time_of_file_time(c.ticks, &seconds, &hundredths);
		EXPECT_EQ(seconds, c.seconds) << c.ticks;
		EXPECT_EQ(hundredths, c.hundredths) << c.ticks;
	}
}

} // namespace
