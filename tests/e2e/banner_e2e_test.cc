// The real qelstart in a pseudo-terminal: banner, cursor, exit status, and
// standard output that is not the terminal.
#include "tests/banner_layout.h"
#include "tests/e2e/e2e.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bytes of the banner as standard output receives them, CR LF and all.
const char banner_bytes[] =
	"                                              (R)\r\n"
	"                              Bramblequillpost\r\n\r\n"
	"                             Copyright (C) 1991\r\n"
	"\r\n"
	"                                Version 2.40\r\n"
	"\r\n"
	"              See Help Screen For Technical Support and Registration\r\n";

std::string expected_row(int row, int columns = 80)
{
	std::string text(static_cast<size_t>(columns), ' ');
	for (const BannerRow &line : banner_rows)
		if (line.row == row)
			text.replace(static_cast<size_t>(line.column - 1), strlen(line.text), line.text);
	return text;
}

std::string full_screen(int rows, int columns)
{
	std::string text;
	for (int row = 0; row < rows; row++)
		text += "\x1b[" + std::to_string(row + 1) + ";1H" + std::string(static_cast<size_t>(columns), '#');
	return text;
}

class BannerRun : public EndToEnd {};

TEST_F(BannerRun, FullScreenIsClearedToTheBannerAndRunEndsAtRow21WithStatusZero)
{
	RunOptions options;
	options.screen_before = full_screen(25, 80);
	start(options);
	wait_for_panel();
	for (int row = 1; row <= 14; row++)
		EXPECT_EQ(row_text(run, row), expected_row(row)) << "row " << row << screen();
	EXPECT_EQ(cursor(run), std::make_pair(70, 15));
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_EQ(cursor(run), std::make_pair(1, 21));
	for (int row : {16, 18, 19, 20, 21, 22, 23, 24, 25})
		EXPECT_EQ(row_text(run, row), std::string(80, ' ')) << "row " << row;
}

TEST_F(BannerRun, OnlyTheTopTwentyFiveRowsOfATallerScreenAreCleared)
{
	RunOptions options;
	options.rows = 30;
	options.screen_before = full_screen(30, 80);
	start(options);
	wait_for_panel();
	EXPECT_EQ(row_text(run, 25), std::string(80, ' '));
	for (int row = 26; row <= 30; row++)
		EXPECT_EQ(row_text(run, row), std::string(80, '#')) << "row " << row;
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
}

TEST_F(BannerRun, ArgumentsAreIgnored)
{
	RunOptions options;
	options.arguments = {"/?", "--help", "-x", "D"};
	start(options);
	wait_for_panel();
	EXPECT_EQ(row_text(run, 5), expected_row(5));
	send_keys(run, "q");
	EXPECT_EQ(wait_for_exit(run), 0);
}

TEST_F(BannerRun, NarrowTerminalDoesNotCrashAndOffScreenPlacementsStay)
{
	RunOptions options;
	options.columns = 60;
	start(options);
	// The time is written at column 51; column 70 is off the screen, so the
	// cursor stays behind the time while the key is read.
	ASSERT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(59, 17); })) << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
}

// Runs qelstart without a terminal: new session, standard input from
// `input`, standard output to `output_fd`; the wait status.
int run_with_output_to(const std::vector<std::string> &env, const char *input, int output_fd, const std::string &dir)
{
	pid_t child = fork();
	if (child == 0) {
		setsid();
		int in = open(input, O_RDONLY);
		dup2(in, 0);
		dup2(output_fd, 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		std::vector<std::string> strings = env;
		std::vector<char *> envp;
		for (std::string &s : strings)
			envp.push_back(s.data());
		envp.push_back(nullptr);
		char *argv[] = {const_cast<char *>(QELSTART_PATH), nullptr};
		execve(QELSTART_PATH, argv, envp.data());
		_exit(127);
	}
	int status = 0;
	waitpid(child, &status, 0);
	return status;
}

class NoTerminal : public EndToEnd {};

TEST_F(NoTerminal, RedirectedOutputReceivesTheBannerBytesExactly)
{
	std::string path = home / "out.txt";
	int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int status = run_with_output_to(environment(""), "/dev/null", out, drive.path);
	close(out);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	std::string written = read_file(path);
	ASSERT_GE(written.size(), sizeof banner_bytes - 1);
	EXPECT_EQ(written.substr(0, sizeof banner_bytes - 1), banner_bytes);
	// Then the panel: prompt, date and time, all written out before the end.
	EXPECT_NE(written.find("To Change DATE or TIME  Press-[D]"), std::string::npos);
	EXPECT_NE(written.find("TIME:"), std::string::npos);
	EXPECT_EQ(written.find('\x1b'), std::string::npos) << "no control sequence goes into the file";
}

TEST_F(NoTerminal, BrokenPipeStillEndsWithStatusZero)
{
	int pipe_fds[2];
	ASSERT_EQ(pipe(pipe_fds), 0);
	close(pipe_fds[0]);
	int status = run_with_output_to(environment(""), "/dev/null", pipe_fds[1], drive.path);
	close(pipe_fds[1]);
	ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NoTerminal, FullDeviceAsOutputStillEndsWithStatusZero)
{
	int out = open("/dev/full", O_WRONLY);
	if (out < 0)
		GTEST_SKIP() << "no /dev/full";
	int status = run_with_output_to(environment(""), "/dev/null", out, drive.path);
	close(out);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NoTerminal, ClosedStandardOutputNeverReceivesACatalogue)
{
	make_dirs(drive / "qel/dm");
	write_file(drive / "qel/dm/A.DOC", "x");
	pid_t child = fork();
	if (child == 0) {
		setsid();
		int in = open("/dev/null", O_RDONLY);
		dup2(in, 0);
		close(in);
		close(1);
		close(2);
		if (chdir(drive.path.c_str()) != 0)
			_exit(126);
		std::string root = "DOS_ROOT=" + drive.path;
		std::string state = "XDG_STATE_HOME=" + (home / "state");
		char *envp[] = {root.data(), state.data(), nullptr};
		char *argv[] = {const_cast<char *>(QELSTART_PATH), nullptr};
		execve(QELSTART_PATH, argv, envp);
		_exit(127);
	}
	int status = 0;
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
}

} // namespace
