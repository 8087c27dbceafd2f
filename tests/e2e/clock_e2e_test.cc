// The DOS clock's state as a hostile drive or a long-running clock would
// have it: a relative HOME never leads to a planted state, and the clock
// stays inside the years DOS keeps.
#include "tests/e2e/e2e.h"

#include <ctime>

namespace {

// Seconds from now to `year`-`month`-`day` `hour`:`minute`:`second` UTC.
long long seconds_until(int year, int month, int day, int hour, int minute, int second)
{
	struct tm at = {};
	at.tm_year = year - 1900;
	at.tm_mon = month - 1;
	at.tm_mday = day;
	at.tm_hour = hour;
	at.tm_min = minute;
	at.tm_sec = second;
	return static_cast<long long>(timegm(&at)) - static_cast<long long>(time(nullptr));
}

class ClockState : public EndToEnd {
protected:
	// The date DOS would show for the host's time plus `offset` seconds, as
	// "DATE /T" shows it (TZ is UTC in the runs).
	static std::string shown_for(long long offset)
	{
		static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
		time_t at = time(nullptr) + offset;
		struct tm utc;
		gmtime_r(&at, &utc);
		char text[32];
		snprintf(text, sizeof text, "%s %02d-%02d-%d\r\n", weekdays[utc.tm_wday], utc.tm_mon + 1, utc.tm_mday,
			 utc.tm_year + 1900);
		return text;
	}

	PipedResult show_date(const std::vector<std::string> &environment, const std::string &directory)
	{
		RunOptions options;
		options.program = DOSCMD_PATH;
		options.arguments = {"/c", "DATE", "/T"};
		options.environment = environment;
		options.directory = directory;
		options.as_ordinary_user = true;
		return run_piped(options, "");
	}
};

// A relative HOME would be taken from the current directory, a data
// directory others fill; the home in the password database serves instead.
TEST_F(ClockState, RelativeHomeNeverLeadsToAStateInTheCurrentDirectory)
{
	long long planted = 3LL * 365 * 24 * 3600;
	make_dirs(drive / "qel/idx/home/.local/state/qel-dos");
	write_file(drive / "qel/idx/home/.local/state/qel-dos/clock", "offset " + std::to_string(planted) + "\n");
	hand_over(drive.path);
	std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "HOME=home"};
	PipedResult result = show_date(env, drive / "qel/idx");
	EXPECT_EQ(result.status, 0);
	EXPECT_NE(result.output, shown_for(planted)) << result.output;
	env.push_back("XDG_STATE_HOME=home/.local/state");
	EXPECT_NE(show_date(env, drive / "qel/idx").output, shown_for(planted));
}

struct OffsetCase {
	const char *name;
	long long offset;
	bool kept; // false: a corrupt state, the host's own date shows
};

void PrintTo(const OffsetCase &c, std::ostream *out)
{
	*out << c.name;
}

class ClockRange : public ClockState, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ClockRange, OffsetsLeadingOutsideTheYearsDosKeepsAreCorrupt)
{
	const OffsetCase &c = GetParam();
	make_dirs(home / "state/qel-dos");
	write_file(home / "state/qel-dos/clock", "offset " + std::to_string(c.offset) + "\n");
	hand_over(home.path);
	PipedResult result = show_date(base_environment(home.path), home.path);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.output, shown_for(c.kept ? c.offset : 0));
}

INSTANTIATE_TEST_SUITE_P(
	Offsets, ClockRange,
	::testing::Values(OffsetCase{"FarIntoThePast", -2000000000LL, false},
			  OffsetCase{"Before1980", seconds_until(1979, 12, 31, 12, 0, 0), false},
			  OffsetCase{"FirstDayOf1980", seconds_until(1980, 1, 1, 12, 0, 0), true},
			  OffsetCase{"LastDayOf2099", seconds_until(2099, 12, 31, 12, 0, 0), true},
			  OffsetCase{"RunPastTheEndOf2099", seconds_until(2100, 1, 1, 0, 0, 5), false}),
	[](const ::testing::TestParamInfo<OffsetCase> &info) { return std::string(info.param.name); });

} // namespace
