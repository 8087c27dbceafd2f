// The real qelstart's date and time panel in a pseudo-terminal with doscmd
// behind COMSPEC: dialogues, keys, and the terminal's mode on every way out.
#include "tests/e2e/e2e.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PanelRun : public EndToEnd {};

TEST_F(PanelRun, DateAndTimeTypedIntoTheDialoguesShowOnRow17)
{
	start();
	wait_for_panel();
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 18, 1, "Current date is ")) << screen();
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	send_keys(run, "6-15-2001\r");
	ASSERT_TRUE(wait_for_text(run, 20, 1, "Current time is ")) << screen();
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	send_keys(run, "9:05\r");
	ASSERT_TRUE(wait_for_text(run, 17, 51, " 9:05:0")) << screen();
	EXPECT_EQ(row_text(run, 17).substr(9, 10), "6-15-2001 ") << screen();
	EXPECT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(70, 15); })) << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// A date shorter than the one drawn before it is drawn whole: the rest of
// its ten columns are blank, with no digit of the earlier date behind it.
TEST_F(PanelRun, ShorterDateIsShownWholeWithNothingOfTheEarlierOneBehindIt)
{
	RunOptions options;
	options.program = DOSCMD_PATH;
	options.arguments = {"/c", "DATE", "12-24-2026"};
	options.environment = environment();
	ASSERT_EQ(run_piped(options, "").status, 0);
	start();
	wait_for_panel();
	ASSERT_EQ(row_text(run, 17).substr(9, 10), "12-24-2026") << screen();
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	send_keys(run, "6-5-2001\r");
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	EXPECT_EQ(row_text(run, 17).substr(0, 40), "DATE:    6-5-2001                       ") << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
}

class PanelEndSequence : public EndToEnd, public ::testing::WithParamInterface<const char *> {};

TEST_P(PanelEndSequence, KeySequenceEndsTheRunAndLeavesNothingInTheTerminalInput)
{
	start();
	wait_for_panel();
	send_keys(run, GetParam());
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_EQ(unread_input(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(Keys, PanelEndSequence,
			 ::testing::Values("\x1b[A", "\x1b", "\x1bOP", "\x1b[15~", "\x1b[1;5D", "\r", "\x03",
					   "\x1b[25~", "\x1b[I", "\x1b[200~", "\x1bx", "\x1b[3$", "\x1b\x1b[A",
					   "\x1b]0;title\x07", "\x1b]11;rgb:0/0/0\x1b\\", "\x1bPq\x1b\\",
					   "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18~",
					   "\x1b]2;a very long window title that no key sequence would ever fill\x07",
					   // A UTF-8 character, also with Alt, and one cut short.
					   "\xe2\x82\xac", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x1b\xc3\xa9", "\xe2\x82",
					   // Mouse reports: X10, SGR press and release, urxvt.
					   "\x1b[M !!", "\x1b[M`\xff\xc3", "\x1b[<0;10;5M", "\x1b[<0;10;5m", "\x1b[32;10;5M"));

// A key sequence whose bytes come apart, as over a slow link: once ESC [ or
// ESC O (or a string sequence, or a character) has begun, it is read to its
// end, so the whole of it is one key and none of it reaches the shell. A
// lone ESC is a key of its own after a short wait, and what follows it later
// is another.
struct SplitKey {
	const char *name;
	const char *first;
	const char *rest; // sent a fifth of a second after `first`
	int left_for_the_shell;
};

void PrintTo(const SplitKey &c, std::ostream *out)
{
	*out << c.name;
}

class PanelSplitKey : public EndToEnd, public ::testing::WithParamInterface<SplitKey> {};

TEST_P(PanelSplitKey, IsReadToItsEnd)
{
	const SplitKey &c = GetParam();
	start();
	wait_for_panel();
	send_keys(run, c.first);
	usleep(200 * 1000);
	send_keys(run, c.rest);
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_EQ(unread_input(run), c.left_for_the_shell);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(
	Keys, PanelSplitKey,
	::testing::Values(SplitKey{"CursorKeyAfterItsIntroducer", "\x1b[", "A", 0},
			  SplitKey{"EditingKeyInItsNumber", "\x1b[1", "5~", 0},
			  SplitKey{"ModifiedCursorKeyBeforeItsFinalByte", "\x1b[1;5", "D", 0},
			  SplitKey{"FunctionKeyAfterSs3", "\x1bO", "P", 0},
			  SplitKey{"LinuxConsoleFunctionKey", "\x1b[[", "A", 0},
			  SplitKey{"WindowTitleReply", "\x1b]0;ti", "tle\x07", 0},
			  SplitKey{"Utf8Character", "\xe2\x82", "\xac", 0},
			  SplitKey{"AltWithAUtf8Character", "\x1b\xc3", "\xa9", 0},
			  SplitKey{"LoneEscapeThenALetter", "\x1b", "x", 1}),
	[](const ::testing::TestParamInfo<SplitKey> &info) { return std::string(info.param.name); });

// Keys beyond ASCII follow the locale's character type, as LC_ALL, then
// LC_CTYPE, then LANG set it: where it is UTF-8, a UTF-8 character is one
// key (an invalid lead byte is one too, and the byte that showed it invalid,
// read already, goes with the run); elsewhere every byte is a key, so on a
// Latin-1 terminal e acute (E9h) ends the panel and the Z typed after it is
// left for the shell.
struct LocaleCase {
	const char *name;
	std::vector<std::string> locale; // the locale variables set
	const char *keys;
	int left_for_the_shell;          // bytes
};

void PrintTo(const LocaleCase &c, std::ostream *out)
{
	*out << c.name;
}

class PanelLocale : public EndToEnd, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(PanelLocale, KeysBeyondAsciiFollowTheLocalesCharacterType)
{
	const LocaleCase &c = GetParam();
	RunOptions options;
	options.environment = environment();
	options.environment.erase(std::remove(options.environment.begin(), options.environment.end(), "LANG=C.UTF-8"),
				  options.environment.end());
	options.environment.insert(options.environment.end(), c.locale.begin(), c.locale.end());
	start(options);
	wait_for_panel();
	send_keys(run, c.keys);
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_EQ(unread_input(run), c.left_for_the_shell);
	EXPECT_EQ(row_text(run, 18), std::string(80, ' ')) << "no command ran" << screen();
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(
	Locales, PanelLocale,
	::testing::Values(LocaleCase{"LatinOneKeyWithoutALocale", {}, "\xe9Z", 1},
			  LocaleCase{"LatinOneKeyInTheCLocale", {"LANG=C"}, "\xe9Z", 1},
			  LocaleCase{"Utf8CharacterBytesWhereTheLocaleIsNotUtf8", {"LANG=POSIX"}, "\xc3\xa9Z", 2},
			  LocaleCase{"LcAllBeforeLang", {"LC_ALL=C", "LANG=C.UTF-8"}, "\xc3\xa9Z", 2},
			  LocaleCase{"LcCtypeBeforeLang", {"LC_CTYPE=C.UTF-8", "LANG=C"}, "\xc3\xa9Z", 1},
			  LocaleCase{"Utf8CharacterIsOneKey", {"LANG=C.UTF-8"}, "\xc3\xa9Z", 1},
			  LocaleCase{"Utf8InvalidLeadIsOneKeyTheByteAfterItGoesWithTheRun", {"LANG=C.UTF-8"}, "\xe9Z", 0},
			  LocaleCase{"UnknownLocaleIsNotUtf8", {"LANG=xx_YY.UTF-8"}, "\xc3\xa9Z", 2}),
	[](const ::testing::TestParamInfo<LocaleCase> &info) { return std::string(info.param.name); });

TEST_F(PanelRun, TerminalModeIsInDosKeyboardModeWhileWaitingAndRestoredAfterSigterm)
{
	start();
	wait_for_panel();
	struct termios waiting = terminal_mode(run);
	EXPECT_EQ(waiting.c_lflag & (ECHO | ICANON | ISIG), 0u);
	EXPECT_EQ(waiting.c_iflag & (ICRNL | IXON), 0u);
	EXPECT_EQ(waiting.c_oflag, run->mode_before.c_oflag) << "output processing is left alone";
	kill(run->pid, SIGTERM);
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGTERM);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

TEST_F(PanelRun, StopGivesTheModeBackAndContinueTakesItAgain)
{
	start();
	wait_for_panel();
	kill(run->pid, SIGTSTP);
	ASSERT_TRUE(wait_until(run, [&] { return same_mode(terminal_mode(run), run->mode_before); }));
	kill(run->pid, SIGCONT);
	ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & ECHO) == 0; }));
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// Every signal that ends a process by default and can be caught: the run
// dies of it, with the terminal's own mode given back.
class PanelFatalSignal : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(PanelFatalSignal, GivesTheTerminalBackAndDiesOfTheSignal)
{
	start();
	wait_for_panel();
	kill(run->pid, GetParam());
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == GetParam()) << run->wait_status;
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before)) << strsignal(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, PanelFatalSignal,
			 ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1, SIGUSR2, SIGALRM,
					   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGILL, SIGPOLL, SIGPWR, SIGSTKFLT,
					   SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
			 [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param); });

// A user's shell starts the run in the background, then brings it to the
// foreground: from then on the terminal is in DOS keyboard mode.
TEST_F(PanelRun, StartedInTheBackgroundTakesDosKeyboardModeInTheForeground)
{
	RunOptions options;
	options.job = BACKGROUND_JOB;
	start(options);
	pump(run, 100);
	EXPECT_FALSE(run->exited);
	bring_to_foreground(run);
	wait_for_panel();
	struct termios waiting = terminal_mode(run);
	EXPECT_EQ(waiting.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the panel waits in the terminal's own mode";
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// With no shell to continue it (an orphaned process group) the kernel
// discards a stop: the run goes on, and must go on in DOS keyboard mode.
TEST_F(PanelRun, DiscardedStopLeavesTheRunInDosKeyboardMode)
{
	RunOptions options;
	options.job = ORPHANED_SESSION_LEADER;
	start(options);
	wait_for_panel();
	kill(run->pid, SIGTSTP);
	// Let the stop be handled before the key comes, so that the key meets
	// the mode the run is left in (a key typed first would be queued raw).
	pump(run, 200);
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_EQ(run->output.find('x'), std::string::npos) << "the key was echoed";
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// The pids of the live processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent)
{
	std::vector<pid_t> children;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return children;
	while (struct dirent *entry = readdir(proc)) {
		pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
		if (pid <= 0)
			continue;
		std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
		std::string line;
		std::getline(stat, line);
		size_t close_paren = line.rfind(')');
		if (close_paren == std::string::npos)
			continue;
		char state = 0;
		int ppid = 0;
		if (sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
			children.push_back(pid);
	}
	closedir(proc);
	return children;
}

// Whether `pid` names no process any more (not even one waiting to be reaped).
bool is_gone(pid_t pid)
{
	struct stat info;
	return stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0;
}

struct SignalInDialogue {
	const char *name;
	int signal_number;
	bool stubborn_interpreter; // one that ignores the signal
	bool sets_the_mode;        // ... and sets the terminal's mode itself (raw, no echo)
};

// Test names and failure messages show the case by its name.
void PrintTo(const SignalInDialogue &c, std::ostream *out)
{
	*out << c.name;
}

class PanelSignalInDialogue : public EndToEnd, public ::testing::WithParamInterface<SignalInDialogue> {};

// A fatal signal while the interpreter's dialogue is open: the interpreter
// ends too (killed after a short wait when it ignores the signal), and
// nothing is left on the terminal to swallow the keys typed next.
TEST_P(PanelSignalInDialogue, EndsTheInterpreterAndGivesTheTerminalBack)
{
	std::string comspec = DOSCMD_PATH;
	if (GetParam().stubborn_interpreter) {
		comspec = drive.path + "/stubborn";
		write_file(comspec, std::string("#!/bin/sh\ntrap '' TERM HUP\n") + (GetParam().sets_the_mode ? "stty raw -echo\n" : "") +
					    "echo 'Enter new date (mm-dd-yy): '\nexec sleep 30\n");
		chmod(comspec.c_str(), 0755);
	}
	RunOptions options;
	options.environment = environment(comspec);
	start(options);
	wait_for_panel();
	send_keys(run, "D");
	ASSERT_TRUE(wait_until(run, [&] { return screen().find("Enter new date") != std::string::npos; })) << screen();
	if (GetParam().sets_the_mode) {
		ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & ECHO) == 0; }));
	}
	std::vector<pid_t> children = children_of(run->pid);
	ASSERT_EQ(children.size(), 1u);
	kill(run->pid, GetParam().signal_number);
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == GetParam().signal_number);
	EXPECT_TRUE(is_gone(children[0])) << "the interpreter outlived the run";
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

INSTANTIATE_TEST_SUITE_P(
	Signals, PanelSignalInDialogue,
	::testing::Values(SignalInDialogue{"Term", SIGTERM, false, false}, SignalInDialogue{"Hangup", SIGHUP, false, false},
			  SignalInDialogue{"TermIgnoredByTheInterpreter", SIGTERM, true, false},
			  SignalInDialogue{"TermIgnoredByAnInterpreterThatSetTheMode", SIGTERM, true, true}),
	[](const ::testing::TestParamInfo<SignalInDialogue> &info) { return std::string(info.param.name); });

// The interrupt character typed while the interpreter reads a line with the
// terminal in its own mode (signal keys on, as a stand-in interpreter reads
// with the shell's read): the kernel sends SIGINT to the foreground process
// group. It ends the interpreter; qelstart ignores it while it waits, as
// system(3) does, and goes on with TIME and a new pass.
TEST_F(PanelRun, InterruptTypedWhileTheInterpreterReadsInTheTerminalsModeEndsOnlyTheInterpreter)
{
	std::string comspec = drive.path + "/cooked";
	write_file(comspec, "#!/bin/sh\nprintf 'Enter the new %s value: ' \"$2\"\nread line || exit 1\n"
			    "echo \"$2 [$line]\" >> '" + (home / "lines") + "'\n");
	chmod(comspec.c_str(), 0755);
	RunOptions options;
	options.environment = environment(comspec);
	start(options);
	ASSERT_NE(run->mode_before.c_lflag & ISIG, 0u);
	ASSERT_NE(run->mode_before.c_cc[VINTR], _POSIX_VDISABLE);
	wait_for_panel();
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 18, 1, "Enter the new DATE value: ")) << screen();
	struct termios reading = terminal_mode(run);
	ASSERT_TRUE(same_mode(reading, run->mode_before)) << "the interpreter reads in the terminal's own mode";
	send_keys(run, std::string(1, static_cast<char>(reading.c_cc[VINTR])));
	ASSERT_TRUE(wait_for_text(run, 20, 1, "Enter the new TIME value: ")) << "qelstart went on after the interrupt" << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	EXPECT_EQ(read_file(home / "lines"), "TIME []\n") << "the interrupt, not a line, ended DATE";
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// Keys typed in one burst while the panel waits: the dialogue takes them
// from the same queue, shows them as typed and ends the entry on the CR.
TEST_F(PanelRun, DateTypedAheadInOneBurstIsTakenAndShownAsTyped)
{
	start();
	wait_for_panel();
	send_keys(run, "D6-15-2001\r");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): 6-15-2001")) << screen();
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	EXPECT_EQ(row_text(run, 20).find("Invalid"), std::string::npos) << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	EXPECT_EQ(row_text(run, 17).substr(9, 9), "6-15-2001") << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

// An earlier program left the terminal's open file non-blocking: the panel
// and the dialogues still wait for keys, and the flag is left as it was.
TEST_F(PanelRun, TerminalLeftNonBlockingStillWaitsForKeys)
{
	RunOptions options;
	options.terminal_non_blocking = true;
	start(options);
	wait_for_panel();
	pump(run, 300);
	ASSERT_FALSE(run->exited) << "the panel took no key for the end of input";
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	pump(run, 300);
	EXPECT_EQ(row_text(run, 20), std::string(80, ' ')) << "the DATE dialogue waits" << screen();
	send_keys(run, "6-15-2001\r");
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	pump(run, 300);
	EXPECT_EQ(cursor(run).second, 21) << "the TIME dialogue waits" << screen();
	send_keys(run, "9:05\r");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	EXPECT_EQ(row_text(run, 17).substr(9, 9), "6-15-2001") << screen();
	pump(run, 300);
	ASSERT_FALSE(run->exited);
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	EXPECT_NE(fcntl(run->slave, F_GETFL) & O_NONBLOCK, 0) << "the shared flag is left as it was";
}

// Keys typed before the program starts wait in the terminal: none is
// thrown away by a mode change or echoed by the program.
TEST_F(PanelRun, KeysTypedBeforeTheStartAreKept)
{
	RunOptions options;
	options.keys_before = "D6-15-2001\r\r x";
	start(options);
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_NE(row_text(run, 19).find("Enter new date (mm-dd-yy): 6-15-2001"), std::string::npos) << screen();
	EXPECT_EQ(row_text(run, 17).substr(9, 9), "6-15-2001") << screen();
	EXPECT_EQ(row_text(run, 20).find("Invalid"), std::string::npos) << screen();
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));

	finish(run);
	run = nullptr;
	options.keys_before = "x";
	start(options);
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_NE(row_text(run, 15).find("Press-[D]"), std::string::npos) << screen();
	for (int row = 18; row <= 25; row++)
		EXPECT_EQ(row_text(run, row), std::string(80, ' ')) << "row " << row << screen();
}

TEST_F(PanelRun, CtrlCInTheDateDialogueEndsTheDialogueNotTheProgram)
{
	start();
	wait_for_panel();
	send_keys(run, "d");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ")) << screen();
	send_keys(run, "\x03");
	ASSERT_TRUE(wait_for_text(run, 20, 1, "Current time is ")) << screen();
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ")) << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

TEST_F(PanelRun, KeyTypedDuringTheCataloguesIsNeitherEchoedNorLost)
{
	make_dirs(drive / "qel/dm");
	write_file(drive / "qel/dm/A.DOC", "");
	// The fault shim holds the run inside its first catalogue's write.
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_HOLD=" + (home / "release")});
	start(options);
	ASSERT_TRUE(wait_for_text(run, 11, 15, "See Help Screen")) << screen();
	send_keys(run, "z");
	usleep(200 * 1000);
	pump(run, 50);
	for (int row = 12; row <= 25; row++)
		EXPECT_EQ(row_text(run, row), std::string(80, ' ')) << "row " << row << screen();
	write_file(home / "release", "");
	// The panel is drawn, then the waiting z ends the run without a command.
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_NE(row_text(run, 15).find("Press-[D]"), std::string::npos) << screen();
	EXPECT_EQ(row_text(run, 18), std::string(80, ' '));
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
}

// Environments in which no interpreter can run: D still leads to a new pass.
struct NoInterpreter {
	const char *name;
	const char *comspec;     // "" leaves COMSPEC unset
	size_t extra_environment; // bytes of one more variable
};

// Test names and failure messages show the case by its name.
void PrintTo(const NoInterpreter &c, std::ostream *out)
{
	*out << c.name;
}

class PanelWithoutInterpreter : public EndToEnd, public ::testing::WithParamInterface<NoInterpreter> {};

TEST_P(PanelWithoutInterpreter, DDrawsAgainAndNoDialogueIsShown)
{
	RunOptions options;
	options.environment = environment(GetParam().comspec);
	if (GetParam().extra_environment > 0)
		options.environment.push_back("BIG=" + std::string(GetParam().extra_environment, 'x'));
	start(options);
	wait_for_panel();
	send_keys(run, "D");
	ASSERT_TRUE(wait_for_passes(2)) << screen();
	EXPECT_EQ(row_text(run, 18), std::string(80, ' ')) << screen();
	EXPECT_EQ(row_text(run, 20), std::string(80, ' ')) << screen();
	send_keys(run, "q");
	EXPECT_EQ(wait_for_exit(run), 0);
}

// A path the host cannot run: longer than PATH_MAX.
const std::string path_over_host_limit = "/" + std::string(PATH_MAX, 'p');

INSTANTIATE_TEST_SUITE_P(
	Environments, PanelWithoutInterpreter,
	::testing::Values(NoInterpreter{"ComspecUnset", "", 0},
			  NoInterpreter{"InterpreterPathOverTheHostsLimit", path_over_host_limit.c_str(), 0},
			  NoInterpreter{"InterpreterMissing", "/nonexistent/doscmd", 0}),
	[](const ::testing::TestParamInfo<NoInterpreter> &info) { return std::string(info.param.name); });

// Standard output redirected to a file is buffered: what the program wrote
// is written out before the interpreter starts, so the banner and the panel
// come before the dialogue in the file, as on the screen.
TEST_F(PanelRun, RedirectedOutputHasTheBannerBeforeTheDialogue)
{
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = environment();
	options.directory = drive.path;
	options.output_file = home / "out.txt";
	PipedResult result = run_piped(options, "D6-15-2001\n\n", 30000);
	EXPECT_EQ(result.status, 0);
	std::string out = read_file(home / "out.txt");
	size_t banner = out.find("See Help Screen For Technical Support and Registration");
	size_t prompt = out.find("To Change DATE or TIME  Press-[D]");
	size_t dialogue = out.find("Current date is ");
	ASSERT_NE(dialogue, std::string::npos) << out;
	EXPECT_LT(banner, prompt) << out;
	EXPECT_LT(prompt, dialogue) << out;
	EXPECT_LT(out.find("TIME:"), dialogue) << "the first pass comes before the dialogue" << out;
	EXPECT_LT(dialogue, out.rfind("DATE:")) << "the second pass comes after it" << out;
}

TEST_F(PanelRun, ScriptedInputRunsTheDialoguesAndEndsAtEndOfInput)
{
	PipedResult result = run_without_terminal("D6-15-2001\n9:05\n", DOSCMD_PATH);
	EXPECT_EQ(result.status, 0);
	EXPECT_NE(result.output.find("Enter new date (mm-dd-yy): 6-15-2001"), std::string::npos) << result.output;
	EXPECT_NE(result.output.find("6-15-2001"), std::string::npos);
	EXPECT_NE(read_file(home / "state/qel-dos/clock"), "<missing>");
}

} // namespace
