// Injected faults: an I/O error part-way through a catalogue, interrupted
// and short reads and writes, a failing keyboard, and signals arriving while
// the program works. Each ends the affected step quietly; the rest of the
// run goes on, the exit status is 0 and the terminal gets its mode back.
#include "tests/e2e/e2e.h"

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Faults : public EndToEnd {
protected:
	void SetUp() override
	{
		for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
			make_dirs(drive / dir);
		for (int i = 0; i < 200; i++) {
			write_file(drive / ("qel/dm/DOC" + std::to_string(i) + ".DOC"), "");
			write_file(drive / ("qel/mail/MAIL" + std::to_string(i) + ".MAL"), "");
		}
		write_file(drive / "qel/idx/ONE.IDX", "");
	}

	void expect_catalogues_whole(bool documents_too)
	{
		if (documents_too) {
			EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), catalogue_of(drive / "qel/dm", "DOC"));
		}
		EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), catalogue_of(drive / "qel/mail", "MAL"));
		EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "ONE.IDX,");
	}
};

TEST_F(Faults, IoErrorPartWayThroughACatalogueEndsThatJobOnly)
{
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_AFTER=1024"});
	start(options);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	expect_catalogues_whole(false);
}

TEST_F(Faults, InterruptedAndShortReadsAndWritesLoseNothing)
{
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_EINTR=1", "QEL_FAULT_SHORT=1"});
	start(options);
	wait_for_panel();
	EXPECT_EQ(row_text(run, 11).substr(14, 54), "See Help Screen For Technical Support and Registration");
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	send_keys(run, "6-15-2001\r");
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_text(run, 17, 10, "6-15-2001")) << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	expect_catalogues_whole(true);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

TEST_F(Faults, KeyboardReadErrorEndsTheRunWithStatusZero)
{
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_STDIN_EIO=1"});
	start(options);
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	expect_catalogues_whole(true);
}

// A write to the screen that fails loses that text only: the panel drawn
// after D is whole.
TEST_F(Faults, FailedWriteToTheScreenLosesThatTextOnly)
{
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_STDOUT_TEXT=TIME:"});
	options.environment.erase(std::remove_if(options.environment.begin(), options.environment.end(),
						 [](const std::string &v) { return v.rfind("COMSPEC=", 0) == 0; }),
				  options.environment.end());
	start(options);
	ASSERT_TRUE(wait_for_text(run, 15, 25, "To Change DATE or TIME  Press-[D]")) << screen();
	ASSERT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(70, 15); })) << screen();
	ASSERT_EQ(row_text(run, 17).substr(40, 5), "     ") << "the first TIME: was written" << screen();
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 17, 41, "TIME:")) << screen();
	ASSERT_TRUE(wait_until(run, [&] { return row_text(run, 17)[57] != ' ' && cursor(run) == std::make_pair(70, 15); }))
		<< screen();
	EXPECT_EQ(row_text(run, 17).substr(0, 5), "DATE:");
	EXPECT_NE(row_text(run, 17)[9], ' ') << screen();
	EXPECT_EQ(row_text(run, 17)[52], ':') << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

TEST_F(Faults, SignalsArrivingWhileItWaitsAreNoKeys)
{
	start();
	wait_for_panel();
	for (int i = 0; i < 50; i++) {
		kill(run->pid, SIGCONT);
		usleep(1000);
	}
	pump(run, 50);
	EXPECT_FALSE(run->exited);
	EXPECT_EQ(cursor(run), std::make_pair(70, 15));
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// A state file being replaced when a fatal signal comes: the clock that
// doscmd sets, the directory record qelstart keeps at its end. Its new file
// is held in its flush to the disk, with or without the unnamed files the
// filesystem may offer; the run dies of the signal and leaves nothing but
// the state files themselves.
struct StateFileCase {
	const char *name;
	bool doscmd;      // doscmd sets the date, else qelstart ends and records its directory
	bool no_unnamed;  // the filesystem has no unnamed files: the new file has a name from the start
};

void PrintTo(const StateFileCase &c, std::ostream *out)
{
	*out << c.name;
}

class StateFileKilled : public Faults, public ::testing::WithParamInterface<StateFileCase> {};

TEST_P(StateFileKilled, InItsFlushLeavesNoNewFileBehind)
{
	const StateFileCase &c = GetParam();
	RunOptions options;
	std::vector<std::string> faults = {"QEL_FAULT_FILE=/qel-dos/", "QEL_FAULT_HOLD_SYNC=1",
					   "QEL_FAULT_HOLD=" + (home / "release"), "QEL_FAULT_HELD=" + (home / "held")};
	if (c.no_unnamed)
		faults.push_back("QEL_FAULT_NO_TMPFILE=1");
	options.environment = faulty_environment(faults);
	if (c.doscmd) {
		options.program = DOSCMD_PATH;
		options.arguments = {"/c", "DATE", "6-15-2001"};
	}
	start(options);
	if (!c.doscmd) {
		wait_for_panel();
		send_keys(run, "x");
	}
	ASSERT_TRUE(wait_until(run, [&] { return read_file(home / "held") != "<missing>"; })) << screen();
	kill(run->pid, SIGTERM);
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGTERM);
	EXPECT_EQ(list_dir(home / "state/qel-dos"), std::vector<std::string>{});
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(
	Cases, StateFileKilled,
	::testing::Values(StateFileCase{"ClockSetByDoscmd", true, false},
			  StateFileCase{"ClockSetByDoscmdWithoutUnnamedFiles", true, true},
			  StateFileCase{"DirectoryRecordedByQelstart", false, false},
			  StateFileCase{"DirectoryRecordedByQelstartWithoutUnnamedFiles", false, true}),
	[](const ::testing::TestParamInfo<StateFileCase> &info) { return std::string(info.param.name); });

} // namespace
