// Signals as callers and the system give them: ones the caller ignored
// (nohup, a script's background job) stay ignored, also for the
// interpreter; a closed window under nohup is an end of input; a run in the
// background ends at once on a fatal signal; a stack overflow gives the
// terminal back.
#include "tests/e2e/e2e.h"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A caller that ignores signals and the signals then sent to the run.
struct IgnoredCase {
	const char *name;
	bool doscmd;              // doscmd's DATE dialogue, else qelstart's panel
	std::vector<int> ignored; // by the caller
	std::vector<int> sent;
};

void PrintTo(const IgnoredCase &c, std::ostream *out)
{
	*out << c.name;
}

class SignalRun : public EndToEnd {
protected:
	// Starts qelstart at its panel, or doscmd at its DATE question, with
	// the signals `ignored` as the caller leaves them.
	void start_ignoring(bool doscmd, const std::vector<int> &ignored)
	{
		RunOptions options;
		options.ignored_signals = ignored;
		if (doscmd) {
			options.program = DOSCMD_PATH;
			options.arguments = {"/c", "DATE"};
		}
		start(options);
		if (doscmd) {
			ASSERT_TRUE(wait_for_text(run, 2, 1, "Enter new date (mm-dd-yy): ")) << screen();
		} else {
			wait_for_panel();
		}
	}
};

class IgnoredByTheCaller : public SignalRun, public ::testing::WithParamInterface<IgnoredCase> {};

// A signal ignored when the program started stays ignored for the whole
// run: it neither ends the run nor disturbs it, and the run ends as it
// would have.
TEST_P(IgnoredByTheCaller, StaysIgnoredAndTheRunEndsNormally)
{
	const IgnoredCase &c = GetParam();
	start_ignoring(c.doscmd, c.ignored);
	for (int signal_number : c.sent)
		kill(run->pid, signal_number);
	pump(run, 200);
	ASSERT_FALSE(run->exited) << "ended by a signal its caller ignored: " << run->wait_status;
	send_keys(run, c.doscmd ? "6-15-2001\r" : "x");
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	if (!c.doscmd) {
		EXPECT_EQ(read_file(home / "state/qel-dos/cwd"), drive.path);
	}
}

INSTANTIATE_TEST_SUITE_P(
	Callers, IgnoredByTheCaller,
	::testing::Values(IgnoredCase{"NohupThenAHangUp", false, {SIGHUP}, {SIGHUP}},
			  IgnoredCase{"ScriptsBackgroundJobThenAnInterrupt", false, {SIGINT, SIGQUIT}, {SIGINT, SIGQUIT}},
			  IgnoredCase{"TermAndUserSignalsIgnored", false, {SIGTERM, SIGUSR1, SIGALRM}, {SIGTERM, SIGUSR1, SIGALRM}},
			  IgnoredCase{"DoscmdUnderNohupThenAHangUp", true, {SIGHUP}, {SIGHUP}},
			  IgnoredCase{"DoscmdAsAScriptsBackgroundJobThenAnInterrupt", true, {SIGINT, SIGQUIT}, {SIGINT, SIGQUIT}}),
	[](const ::testing::TestParamInfo<IgnoredCase> &info) { return std::string(info.param.name); });

// Under nohup the window closes: the hang-up is ignored, the terminal's end
// is the end of input, and the run ends normally, with its record.
TEST_F(SignalRun, WindowClosedUnderNohupEndsTheRunNormallyWithItsRecord)
{
	make_dirs(drive / "qel/idx");
	start_ignoring(false, {SIGHUP});
	hang_up(run);
	EXPECT_EQ(wait_for_exit(run), 0) << run->wait_status;
	EXPECT_EQ(read_file(home / "state/qel-dos/cwd"), drive / "qel/idx");
}

TEST_F(SignalRun, WindowClosedUnderNohupDuringTheDateDialogueKeepsTheDate)
{
	std::string before = read_file(home / "state/qel-dos/clock");
	start_ignoring(false, {SIGHUP});
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	hang_up(run);
	EXPECT_EQ(wait_for_exit(run), 0) << run->wait_status;
	EXPECT_EQ(read_file(home / "state/qel-dos/clock"), before);
	EXPECT_EQ(read_file(home / "state/qel-dos/cwd"), drive.path);
}

// The signals of a set as /proc/self/status shows it ("SigIgn:" and 16 hex
// digits), less the C library's own (between 31 and SIGRTMIN), which its
// posix_spawn gives the child ignored.
std::vector<int> signals_in(const std::string &status, const std::string &field)
{
	std::vector<int> found;
	size_t at = status.find(field + ":\t");
	if (at == std::string::npos)
		return {-1};
	unsigned long long bits = std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
	for (int signal_number = 1; signal_number <= 64; signal_number++)
		if ((bits & (1ULL << (signal_number - 1))) && (signal_number <= 31 || signal_number >= SIGRTMIN))
			found.push_back(signal_number);
	return found;
}

// The interpreter gets the signal dispositions and the mask the caller gave
// the run: what the caller ignored stays ignored, everything else has its
// default action, whatever qelstart itself ignores or catches meanwhile.
TEST_F(SignalRun, InterpreterGetsTheDispositionsTheCallerGave)
{
	struct Caller {
		std::vector<int> ignored;
		std::vector<int> blocked;
	};
	const Caller callers[] = {
		{{}, {}}, {{SIGHUP}, {}}, {{SIGINT, SIGQUIT}, {}}, {{SIGPIPE}, {}}, {{SIGTERM, SIGXFSZ}, {}}, {{}, {SIGUSR1}},
	};
	std::string comspec = drive / "show-signals";
	write_file(comspec, "#!/bin/sh\nexec cat /proc/self/status > '" + (home / "status") + "'\n");
	chmod(comspec.c_str(), 0755);
	for (const Caller &caller : callers) {
		RunOptions options;
		options.environment = environment(comspec);
		options.ignored_signals = caller.ignored;
		options.blocked_signals = caller.blocked;
		start(options);
		wait_for_panel();
		send_keys(run, "D");
		ASSERT_TRUE(wait_for_passes(2)) << screen();
		send_keys(run, "x");
		EXPECT_EQ(wait_for_exit(run), 0);
		std::string status = read_file(home / "status");
		EXPECT_EQ(signals_in(status, "SigIgn"), caller.ignored) << status;
		EXPECT_EQ(signals_in(status, "SigBlk"), caller.blocked) << status;
		finish(run);
		run = nullptr;
	}
}

// The state letter /proc shows for `pid` ('T' when stopped), or 0.
char process_state(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	size_t close_paren = line.rfind(')');
	return close_paren == std::string::npos || close_paren + 2 >= line.size() ? 0 : line[close_paren + 2];
}

// The foreground process group of the terminal of `pid`, as /proc shows it
// (tpgid, the fifth field after the state), or 0.
pid_t terminal_foreground(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	size_t close_paren = line.rfind(')');
	int ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
	char state = 0;
	if (close_paren == std::string::npos ||
	    sscanf(line.c_str() + close_paren + 1, " %c %d %d %d %d %d", &state, &ppid, &pgrp, &session, &tty, &tpgid) != 6)
		return 0;
	return tpgid;
}

// The shell moves the run to the background while it waits for its key;
// the key typed then still reaches the read under way, and the run ends.
// Giving the mode back from the background stops it (SIGTTOU) until it is
// brought back: the mode is then set again, and the terminal has its own.
TEST_F(SignalRun, KeyTakenInTheBackgroundThenBroughtBackGivesTheTerminalItsMode)
{
	start();
	wait_for_panel();
	move_to_background(run);
	ASSERT_TRUE(wait_until(run, [&] { return terminal_foreground(run->pid) != run->pid; }));
	send_keys(run, "x");
	ASSERT_TRUE(wait_until(run, [&] { return process_state(run->pid) == 'T'; }))
		<< "it did not stop to give the mode back from the background";
	EXPECT_FALSE(same_mode(terminal_mode(run), run->mode_before));
	bring_to_foreground(run);
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

class BackgroundKilled : public SignalRun, public ::testing::WithParamInterface<bool> {};

// Started in the background, a run stops when it would take the terminal's
// mode (SIGTTOU). Killed there as `kill %1` kills a stopped job (SIGTERM,
// then SIGCONT), it ends at once of the signal, the terminal as it was:
// nothing of it touches the mode from the background.
TEST_P(BackgroundKilled, EndsAtOnceAndLeavesTheTerminalAsItWas)
{
	RunOptions options;
	options.job = BACKGROUND_JOB;
	if (GetParam()) {
		options.program = DOSCMD_PATH;
		options.arguments = {"/c", "DATE"};
	}
	start(options);
	ASSERT_TRUE(wait_until(run, [&] { return process_state(run->pid) == 'T'; })) << "it never stopped";
	kill(-run->pid, SIGTERM);
	kill(-run->pid, SIGCONT);
	EXPECT_EQ(wait_for_exit(run, 3000), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGTERM)
		<< (WIFSIGNALED(run->wait_status) ? strsignal(WTERMSIG(run->wait_status)) : "not killed");
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(Programs, BackgroundKilled, ::testing::Bool(),
			 [](const ::testing::TestParamInfo<bool> &info) {
				 return std::string(info.param ? "DoscmdDate" : "Qelstart");
			 });

// With a small stack limit, as `ulimit -S -s 18` sets it, the program's
// stack runs out in the first catalogue search, after the banner: the
// SIGSEGV's handler still runs, on a stack of its own, and gives the
// terminal back before the run dies of it.
TEST_F(SignalRun, StackOverflowGivesTheTerminalBack)
{
	const long limit = 18 * 1024; // between the banner and the panel, in the plain and the sanitizer build
	make_dirs(drive / "qel/dm");
	write_file(drive / "qel/dm/A.DOC", "");
	RunOptions options;
	options.stack_limit = limit;
	start(options);
	EXPECT_EQ(wait_for_exit(run), -1);
	ASSERT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGSEGV)
		<< "no overflow at " << limit << " bytes: " << run->wait_status << screen();
	ASSERT_NE(screen().find("See Help Screen"), std::string::npos)
		<< "it overflowed before it took the terminal: a larger limit is needed" << screen();
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

} // namespace
