// The date and time panel against a scripted keyboard and clock.
#include "app/qelstart.h"
#include "platform/dos.h"
#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace {

class Panel : public ::testing::Test {
protected:
	void SetUp() override { fake::reset(); }

	static void clock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
	{
		fake::state.dates.push_back(DosDate{year, month, day, 0});
		fake::state.times.push_back(DosTime{hour, minute, second, 42});
	}

	static long count_calls(const std::string &call)
	{
		return std::count(fake::state.calls.begin(), fake::state.calls.end(), call);
	}
};

TEST_F(Panel, FirstPassIsDrawnBeforeAnyKeyAndRunsNoCommand)
{
	clock(1991, 12, 25, 9, 5, 7);
	fake::state.keys = {'x'};
	run_date_time_panel();
	EXPECT_EQ(fake::cells(10, 15, 48), "               To Change DATE or TIME  Press-[D]");
	EXPECT_EQ(fake::cells(1, 17, 5), "DATE:");
	EXPECT_EQ(fake::cells(10, 17, 10), "12-25-1991");
	EXPECT_EQ(fake::cells(41, 17, 5), "TIME:");
	EXPECT_EQ(fake::cells(51, 17, 8), " 9:05:07");
	EXPECT_TRUE(fake::state.commands.empty());
	EXPECT_EQ(count_calls("read_key"), 1);
	// It returns with the cursor where the key was read.
	EXPECT_EQ(fake::state.cursor_column, 70);
	EXPECT_EQ(fake::state.cursor_row, 15);
}

TEST_F(Panel, RowsOtherThanThePanelsStayUntouched)
{
	fake::fill_screen('.');
	fake::state.keys = {'x'};
	run_date_time_panel();
	for (int row : {1, 14, 16, 18, 25})
		EXPECT_EQ(fake::row_text(row), std::string(80, '.')) << "row " << row;
	EXPECT_EQ(fake::cells(1, 15, 9), ".........");
	EXPECT_EQ(fake::cells(58, 15, 23), std::string(23, '.'));
}

class PanelEndKey : public Panel, public ::testing::WithParamInterface<int> {};

TEST_P(PanelEndKey, AnyOtherByteEndsAtOnceWithoutACommand)
{
	fake::state.keys = {GetParam(), 'D'};
	run_date_time_panel();
	EXPECT_TRUE(fake::state.commands.empty());
	EXPECT_EQ(count_calls("read_key"), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, PanelEndKey, ::testing::Values(13, 27, ' ', 'x', 'E', 3, 0, 26, 255));

TEST_F(Panel, DAndLowerDEachRunDateAtRow18ThenTimeAtRow20ThenDrawAgain)
{
	fake::state.keys = {'D', 'd', 'q'};
	run_date_time_panel();
	ASSERT_EQ(fake::state.commands.size(), 4u);
	for (int pass = 0; pass < 2; pass++) {
		const fake::CommandRun &date = fake::state.commands[pass * 2];
		const fake::CommandRun &time = fake::state.commands[pass * 2 + 1];
		EXPECT_EQ(date.command, "DATE");
		EXPECT_EQ(date.column, 1);
		EXPECT_EQ(date.row, 18);
		EXPECT_EQ(time.command, "TIME");
		EXPECT_EQ(time.column, 1);
		EXPECT_EQ(time.row, 20);
	}
	EXPECT_EQ(count_calls("get_date"), 3);
	EXPECT_EQ(count_calls("get_time"), 3);
	EXPECT_EQ(count_calls("print_text                To Change DATE or TIME  Press-[D]"), 1);
}

struct ClockCase {
	DosDate date;
	DosTime time;
	const char *date_text; // 10 cells from column 10
	const char *time_text; // 8 cells from column 51
};

// Test names and failure messages show the date and time the case draws.
void PrintTo(const ClockCase &c, std::ostream *out)
{
	*out << c.date_text << " at " << c.time_text;
}

// The case as a test name: the date and time it draws, letters and digits only.
std::string clock_case_name(const ::testing::TestParamInfo<ClockCase> &info)
{
	const ClockCase &c = info.param;
	return "Y" + std::to_string(c.date.year) + "M" + std::to_string(c.date.month) + "D" +
	       std::to_string(c.date.day) + "At" + std::to_string(c.time.hour) + "h" +
	       std::to_string(c.time.minute) + "m" + std::to_string(c.time.second) + "s";
}

class PanelClock : public Panel, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(PanelClock, DateIsMonthDayYearUnpaddedAndTimeIsEightCharacters)
{
	const ClockCase &c = GetParam();
	fake::state.dates.push_back(c.date);
	fake::state.times.push_back(c.time);
	fake::state.keys = {'x'};
	run_date_time_panel();
	EXPECT_EQ(fake::cells(10, 17, 10), c.date_text);
	EXPECT_EQ(fake::cells(51, 17, 8), c.time_text);
	EXPECT_EQ(fake::cells(59, 17, 1), " ");
}

INSTANTIATE_TEST_SUITE_P(
	Values, PanelClock,
	::testing::Values(ClockCase{{1991, 1, 5, 6}, {9, 5, 7, 0}, "1-5-1991  ", " 9:05:07"},
			  ClockCase{{1991, 12, 25, 3}, {0, 0, 0, 0}, "12-25-1991", " 0:00:00"},
			  ClockCase{{2099, 10, 3, 6}, {23, 59, 59, 99}, "10-3-2099 ", "23:59:59"}),
	clock_case_name);

// Each pass writes the date field whole, blanks after a shorter date to
// the ten columns of the longest, so no digit of an earlier date stands
// behind it.
TEST_F(Panel, ShorterDateIsWrittenWholeOverALongerOne)
{
	clock(1991, 12, 31, 23, 59, 59);
	clock(1992, 1, 1, 0, 0, 1);
	fake::state.keys = {'D', 'x'};
	run_date_time_panel();
	EXPECT_EQ(fake::cells(10, 17, 10), "1-1-1992  ");
	EXPECT_EQ(fake::cells(51, 17, 8), " 0:00:01");
}

// Row 17 gets its label, the date field of ten columns, the other label and
// the time's eight: every other cell stays as it was.
TEST_F(Panel, Row17IsWrittenOnlyInItsFields)
{
	fake::fill_screen('.');
	clock(1991, 1, 5, 9, 5, 7);
	fake::state.keys = {'x'};
	run_date_time_panel();
	std::string expected = "DATE:" + std::string(4, '.') + "1-5-1991  " + std::string(21, '.') + "TIME:" +
			       std::string(5, '.') + " 9:05:07" + std::string(22, '.');
	EXPECT_EQ(fake::row_text(17), expected);
}

TEST_F(Panel, WithoutComspecDStillLeadsToANewPass)
{
	fake::state.comspec_set = false;
	clock(1991, 3, 1, 8, 0, 0);
	clock(1991, 3, 1, 8, 0, 5);
	fake::state.keys = {'d', 'x'};
	run_date_time_panel();
	EXPECT_EQ(count_calls("run_command DATE"), 1);
	EXPECT_EQ(count_calls("run_command TIME"), 1);
	EXPECT_EQ(count_calls("get_time"), 2);
	EXPECT_EQ(fake::cells(51, 17, 8), " 8:00:05");
}

TEST_F(Panel, NarrowScreenPlacementsBeyondTheEdgeLeaveTheCursorWhereItStands)
{
	fake::reset(60);
	fake::state.keys = {'x'};
	run_date_time_panel();
	// Column 70 lies beyond a 60-column screen: the key is read where the time ended.
	EXPECT_EQ(fake::state.cursor_row, 17);
	EXPECT_EQ(fake::state.cursor_column, 59);
}

} // namespace
