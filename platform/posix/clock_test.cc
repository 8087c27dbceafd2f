// The DOS clock: an offset from the host's time kept in the state directory.
#include "platform/dos.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

class Clock : public ::testing::Test {
protected:
	TempDir state;

	void SetUp() override
	{
		setenv("TZ", "UTC", 1);
		tzset();
		setenv("XDG_STATE_HOME", (state / "xdg").c_str(), 1);
	}

	void TearDown() override { unsetenv("XDG_STATE_HOME"); }

	std::string state_file() const { return state / "xdg/qel-dos/clock"; }

	static DosDate host_date()
	{
		time_t now = time(nullptr);
		struct tm local;
		localtime_r(&now, &local);
		return DosDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
			       static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_wday)};
	}
};

TEST_F(Clock, WithoutStateTheDosClockIsTheHostClock)
{
	DosDate date = get_date();
	DosDate host = host_date();
	EXPECT_EQ(date.year, host.year);
	EXPECT_EQ(date.month, host.month);
	EXPECT_EQ(date.day, host.day);
}

TEST_F(Clock, SetDateKeepsAnOffsetThatLaterReadsSee)
{
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	DosDate date = get_date();
	EXPECT_EQ(date.year, 2001);
	EXPECT_EQ(date.month, 6);
	EXPECT_EQ(date.day, 15);
	EXPECT_EQ(date.weekday, 5); // a Friday
	std::string text = read_file(state_file());
	EXPECT_EQ(text.rfind("offset -", 0), 0u) << text;
	struct stat st;
	ASSERT_EQ(stat((state / "xdg/qel-dos").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Clock, SetTimeKeepsTheDate)
{
	ASSERT_EQ(set_date(1999, 12, 31), 0);
	ASSERT_EQ(set_time(23, 59, 0, 0), 0);
	DosTime time = get_time();
	DosDate date = get_date();
	EXPECT_EQ(time.hour, 23);
	EXPECT_EQ(time.minute, 59);
	EXPECT_LT(time.second, 30);
	EXPECT_EQ(date.year, 1999);
	EXPECT_EQ(date.day, 31);
}

TEST_F(Clock, OutOfRangeValuesAreRefusedAndChangeNothing)
{
	ASSERT_EQ(set_date(2001, 6, 15), 0);
	std::string before = read_file(state_file());
	const int dates[][3] = {{1979, 12, 31}, {2100, 1, 1}, {2001, 2, 29}, {2001, 13, 1}, {2001, 4, 31}, {2001, 1, 0}};
	for (const auto &d : dates)
		EXPECT_EQ(set_date(d[0], d[1], d[2]), -1) << d[0] << "-" << d[1] << "-" << d[2];
	const int times[][4] = {{24, 0, 0, 0}, {-1, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}};
	for (const auto &t : times)
		EXPECT_EQ(set_time(t[0], t[1], t[2], t[3]), -1);
	EXPECT_EQ(read_file(state_file()), before);
}

TEST_F(Clock, CorruptOrUnreadableStateMeansOffsetZero)
{
	make_dirs(state / "xdg/qel-dos");
	DosDate host = host_date();
	for (const std::string &text : {std::string("garbage"), std::string("offset 99999999999999999\n"),
					std::string(10000, 'x'), std::string("offset 5")}) {
		write_file(state_file(), text);
		DosDate date = get_date();
		EXPECT_EQ(date.year, host.year) << text.substr(0, 30);
		EXPECT_EQ(date.day, host.day);
	}
	remove(state_file().c_str());
	mkdir(state_file().c_str(), 0700);
	EXPECT_EQ(get_date().year, host.year);
}

TEST_F(Clock, UnwritableStateDirectoryMakesTheSetFail)
{
	write_file(state / "xdg", "a file where the directory should be");
	EXPECT_EQ(set_date(2001, 6, 15), -1);
	EXPECT_EQ(get_date().year, host_date().year);
}

TEST_F(Clock, StateFallsBackToHomeWhenXdgStateHomeIsUnset)
{
	unsetenv("XDG_STATE_HOME");
	const char *home = getenv("HOME");
	std::string saved = home != nullptr ? home : "";
	setenv("HOME", (state / "home").c_str(), 1);
	EXPECT_EQ(set_date(2010, 1, 2), 0);
	EXPECT_NE(read_file(state / "home/.local/state/qel-dos/clock"), "<missing>");
	if (home != nullptr)
		setenv("HOME", saved.c_str(), 1);
	else
		unsetenv("HOME");
}

} // namespace
