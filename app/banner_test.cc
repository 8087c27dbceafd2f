// The start-up sequence and banner against the in-memory platform.
#include "app/qelstart.h"
#include "platform/dos.h"
#include "tests/banner_layout.h"
#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace {

// The whole expected screen after the banner: blank but for its texts.
std::vector<std::string> expected_banner_screen()
{
	std::vector<std::string> screen(fake::ROWS, std::string(80, ' '));
	for (const BannerRow &line : banner_rows)
		screen[line.row - 1].replace(line.column - 1, strlen(line.text), line.text);
	return screen;
}

class Banner : public ::testing::Test {
protected:
	void SetUp() override { fake::reset(); }
};

TEST_F(Banner, FullScreenIsBlankButForTheBannerTexts)
{
	fake::fill_screen('#');
	fake::state.cursor_column = 40;
	fake::state.cursor_row = 20;
	show_banner();
	std::vector<std::string> expected = expected_banner_screen();
	for (int row = 1; row <= fake::ROWS; row++)
		EXPECT_EQ(fake::row_text(row), expected[row - 1]) << "row " << row;
	EXPECT_EQ(fake::state.cursor_column, 1);
	EXPECT_EQ(fake::state.cursor_row, 12);
}

TEST_F(Banner, CopyrightNoticeIsEighteenCharactersAtColumns30To47)
{
	show_banner();
	std::string row = fake::row_text(7);
	EXPECT_EQ(row.find_first_not_of(' '), 29u);
	EXPECT_EQ(row.find_last_not_of(' '), 46u);
}

TEST_F(Banner, ClearsBeforeWritingAndWritesSevenTextsWithoutValues)
{
	show_banner();
	ASSERT_FALSE(fake::state.calls.empty());
	EXPECT_EQ(fake::state.calls.front(), "clear_screen");
	int texts = 0;
	for (const std::string &call : fake::state.calls)
		texts += call.rfind("print_text ", 0) == 0;
	EXPECT_EQ(texts, 7);
}

class StartUp : public ::testing::Test {
protected:
	void SetUp() override { fake::reset(); }

	// Runs the entry point to its end; the exit status.
	int run(int argc = 1, const char *const *argv = default_argv)
	{
		try {
			dos_main(argc, const_cast<char **>(argv));
		} catch (const fake::Terminated &end) {
			return end.status;
		}
		ADD_FAILURE() << "dos_main returned instead of terminating";
		return -1;
	}

	static constexpr const char *default_argv[] = {"qelstart", nullptr};
};

// The position of the first call whose text holds `text`, or -1.
long first_call(const std::string &text)
{
	const std::vector<std::string> &calls = fake::state.calls;
	for (size_t i = 0; i < calls.size(); i++)
		if (calls[i].find(text) != std::string::npos)
			return static_cast<long>(i);
	return -1;
}

TEST_F(StartUp, RunsThePhasesInOrderAndEndsWithStatusZeroAtRow21)
{
	fake::state.keys = {'x'};
	EXPECT_EQ(run(), 0);
	long banner_end = first_call("See Help Screen");
	long first_job = first_call("change_directory /qel/dm");
	long last_job = first_call("create_file idxdir.utl");
	long panel = first_call("To Change DATE");
	ASSERT_GE(banner_end, 0);
	EXPECT_LT(banner_end, first_job);
	EXPECT_LT(first_job, last_job);
	EXPECT_LT(last_job, panel);
	EXPECT_EQ(fake::state.calls.back(), "terminate");
	EXPECT_EQ(fake::state.cursor_column, 1);
	EXPECT_EQ(fake::state.cursor_row, 21);
}

TEST_F(StartUp, ArgumentsMakeNoDifference)
{
	fake::state.keys = {'x'};
	EXPECT_EQ(run(), 0);
	std::vector<std::string> plain_calls = fake::state.calls;
	std::vector<std::string> plain_screen = fake::state.screen;

	fake::reset();
	fake::state.keys = {'x'};
	const char *const argv[] = {"qelstart", "/?", "--help", "D", nullptr};
	EXPECT_EQ(run(4, argv), 0);
	EXPECT_EQ(fake::state.calls, plain_calls);
	EXPECT_EQ(fake::state.screen, plain_screen);
}

TEST_F(StartUp, StatusIsZeroWhenEveryJobAndCommandFails)
{
	fake::reset();
	fake::add_file("/START", "DOCDIR.UTL", ATTR_READ_ONLY);
	fake::add_file("/START", "MALDIR.UTL", ATTR_DIRECTORY);
	fake::add_file("/START", "IDXDIR.UTL", ATTR_SYSTEM);
	fake::state.comspec_set = false;
	fake::state.keys = {'D', 'd', 'q'};
	EXPECT_EQ(run(), 0);
	EXPECT_EQ(fake::state.cursor_row, 21);
}

} // namespace
