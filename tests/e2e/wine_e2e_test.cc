// The Windows programs under Wine in a pseudo-terminal read by libvterm:
// banner, panel, keys, a date set through doscmd.exe, catalogues on a drive
// and the exit status; the platform's console tests on Wine's console; and
// the zip as unpacked, its launcher run from Wine's cmd.exe. Each run starts
// on a cleared terminal, since Wine draws the console relative to the
// terminal as it found it.
//
// Wine sets COMSPEC and LOCALAPPDATA from its prefix whatever the Unix
// environment holds, so a run is started the way a Windows user's shell
// would: cmd.exe sets them and starts qelstart.exe, and its exit status is
// the program's.
#include "tests/banner_layout.h"
#include "tests/e2e/pty_run.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The Windows form of a Unix path, on Wine's Z: drive.
std::string windows_path(const std::string &unix_path)
{
	std::string path = "Z:" + unix_path;
	for (char &c : path)
		if (c == '/')
			c = '\\';
	return path;
}

// Sets the DOS attributes Wine keeps for a file (hidden 2, system 4).
bool set_dos_attributes(const std::string &path, int attributes)
{
	std::string value = "0x" + std::to_string(attributes);
	return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

std::string expected_banner_row(int row)
{
	std::string text(80, ' ');
	for (const BannerRow &line : banner_rows)
		if (line.row == row)
			text.replace(static_cast<size_t>(line.column - 1), strlen(line.text), line.text);
	return text;
}

class WineRun : public ::testing::Test {
protected:
	TempDir drive;
	TempDir home;
	PtyRun *run = nullptr;
	std::vector<std::string> extra_environment;

	void TearDown() override { finish(run); }

	std::string local_app_data() const { return home / "appdata"; }

	// The environment Wine needs, kept from the test's own, and DOS_ROOT.
	std::vector<std::string> environment() const
	{
		std::vector<std::string> env = base_environment(home.path);
		for (const char *name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "TMPDIR"})
			if (const char *value = getenv(name))
				env.push_back(std::string(name) + "=" + value);
		env.push_back("DOS_ROOT=" + windows_path(drive.path));
		env.insert(env.end(), extra_environment.begin(), extra_environment.end());
		return env;
	}

	// Starts `program` under cmd.exe with COMSPEC (none when empty) and
	// LOCALAPPDATA set, in the drive's root.
	void start(const std::string &program, const std::string &comspec = DOSCMD_EXE,
		   const std::string &arguments = "", int rows = 25)
	{
		make_dirs(local_app_data());
		std::string line = "set ComSpec=" + (comspec.empty() ? "" : windows_path(comspec)) +
				   "&& set LOCALAPPDATA=" + windows_path(local_app_data()) + "&& " +
				   windows_path(program) + arguments;
		RunOptions options;
		options.program = WINE_LOADER;
		options.arguments = {"cmd.exe", "/c", line};
		options.environment = environment();
		options.directory = drive.path;
		options.rows = rows;
		run = start_in_pty(options);
		ASSERT_NE(run, nullptr);
	}

	// Waits for the panel: the prompt, the time, and the cursor waiting for a key.
	void wait_for_panel()
	{
		ASSERT_TRUE(wait_for_text(run, 15, 25, "To Change DATE or TIME  Press-[D]", 30000)) << screen();
		ASSERT_TRUE(wait_for_text(run, 17, 41, "TIME:", 10000)) << screen();
		ASSERT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(70, 15); }, 10000)) << screen();
	}

	std::string screen() const
	{
		std::string text = "\n";
		for (int row = 1; row <= run->rows; row++)
			text += row_text(run, row) + "|\n";
		return text;
	}
};

TEST_F(WineRun, BannerCellByCellAndPanelThenALetterEndsWithStatusZero)
{
	start(QELSTART_EXE);
	wait_for_panel();
	for (int row = 1; row <= 14; row++)
		EXPECT_EQ(row_text(run, row), expected_banner_row(row)) << "row " << row << screen();
	EXPECT_EQ(row_text(run, 15).substr(24, 33), "To Change DATE or TIME  Press-[D]");
	std::string clock_row = row_text(run, 17);
	EXPECT_EQ(clock_row.substr(0, 5), "DATE:") << screen();
	EXPECT_EQ(clock_row.substr(40, 5), "TIME:") << screen();
	EXPECT_NE(clock_row[9], ' ') << "the date stands from column 10";
	EXPECT_EQ(clock_row[52], ':') << "the time stands from column 51 as hh:mm:ss";
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	EXPECT_EQ(cursor(run), std::make_pair(1, 21)) << screen();
}

// Enter, a cursor key and Alt-D end the run as any key but D does; Wine
// gives Up as a key record with its scan code, as Windows does, and ESC d
// as the letter with Alt, which a PC gives as 0 and a scan code, not as D.
TEST_F(WineRun, EnterACursorKeyOrAltDEndsTheRun)
{
	for (const char *key : {"\r", "\x1b[A", "\x1b" "d"}) {
		start(QELSTART_EXE);
		wait_for_panel();
		send_keys(run, key);
		EXPECT_EQ(wait_for_exit(run, 30000), 0) << screen();
		EXPECT_EQ(run->output.find("DATE:", run->output.find("DATE:") + 1), std::string::npos)
			<< "one pass of the panel";
		EXPECT_EQ(run->output.find("Enter new date"), std::string::npos) << "no DATE dialogue";
		finish(run);
		run = nullptr;
	}
}

TEST_F(WineRun, DRunsDoscmdWhoseDateDialogueSetsThePerUserClock)
{
	start(QELSTART_EXE);
	wait_for_panel();
	send_keys(run, "d");
	ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ", 30000)) << screen();
	EXPECT_EQ(row_text(run, 18).substr(0, 16), "Current date is ") << screen();
	send_keys(run, "06-15-2001\r");
	ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ", 30000)) << screen();
	send_keys(run, "\r");
	ASSERT_TRUE(wait_for_text(run, 17, 10, "6-15-2001", 30000)) << screen();
	ASSERT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(70, 15); }, 10000)) << screen();
	send_keys(run, "q");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	std::string state = read_file(local_app_data() + "/qel-dos/clock");
	EXPECT_EQ(state.rfind("offset -", 0), 0u) << state;
}

// A change the state folder cannot take is doscmd's own failure: said on
// standard error with the file and Windows' reason, none of it on standard
// output, and the status is 1.
TEST_F(WineRun, DoscmdSaysOnStandardErrorWhichFileCouldNotKeepTheChangeAndWhy)
{
	make_dirs(local_app_data());
	write_file(local_app_data() + "/qel-dos", "a file where the state folder should be");
	start(DOSCMD_EXE, DOSCMD_EXE,
	      " /c DATE 6-15-2001 >" + windows_path(home / "out.txt") + " 2>" + windows_path(home / "errors.txt"));
	EXPECT_EQ(wait_for_exit(run, 30000), 1) << screen();
	std::string errors = read_file(home / "errors.txt");
	std::string named = "doscmd: Unable to keep the new setting: " + windows_path(local_app_data()) + "\\qel-dos\\clock: ";
	EXPECT_EQ(errors.rfind(named, 0), 0u) << errors;
	EXPECT_GT(errors.size(), named.size() + 2) << "a reason follows the file";
	EXPECT_EQ(errors.substr(errors.size() - 2), "\r\n") << errors;
	EXPECT_EQ(read_file(home / "out.txt"), "");
}

TEST_F(WineRun, CataloguesLeaveOutHiddenAndSystemFilesAndLongNames)
{
	make_dirs(drive / "qel/dm");
	make_dirs(drive / "qel/mail");
	make_dirs(drive / "qel/idx");
	for (const char *name : {"qel/dm/letter.doc", "qel/dm/MEMO.DOC", "qel/dm/HIDDEN.DOC", "qel/dm/SYSTEM.DOC",
				 "qel/dm/Long Name Document.doc", "qel/mail/IN.MAL", "qel/idx/notes.txt"})
		write_file(drive / name, "x");
	ASSERT_TRUE(set_dos_attributes(drive / "qel/dm/HIDDEN.DOC", 2));
	ASSERT_TRUE(set_dos_attributes(drive / "qel/dm/SYSTEM.DOC", 4));
	start(QELSTART_EXE);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);

	// The long name shows by its short name where the volume keeps one, never whole.
	std::string documents = read_file(drive / "qel/dm/DOCDIR.UTL");
	EXPECT_EQ(documents.rfind("LETTER.DOC,", 0) == 0 || documents.find(",LETTER.DOC,") != std::string::npos, true)
		<< documents;
	EXPECT_NE(documents.find("MEMO.DOC,"), std::string::npos) << documents;
	EXPECT_EQ(documents.find("HIDDEN"), std::string::npos) << documents;
	EXPECT_EQ(documents.find("SYSTEM"), std::string::npos) << documents;
	EXPECT_EQ(documents.find("Long"), std::string::npos) << documents;
	EXPECT_EQ(documents.find(' '), std::string::npos) << documents;
	size_t names = 0;
	for (char c : documents)
		names += c == ',';
	size_t short_names = names - 2;
	EXPECT_LE(short_names, 1u) << documents;
	if (short_names == 1) {
		EXPECT_NE(documents.find('~'), std::string::npos) << documents;
	}
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "IN.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
	EXPECT_EQ(list_dir(drive.path + "/qel/dm").size(), 6u) << "nothing is left beside the catalogue";
	// The run ends in the last data directory, and that is recorded.
	EXPECT_EQ(read_file(local_app_data() + "/qel-dos/cwd"), windows_path(drive / "qel/idx"));
}

// On a directory that keeps case (Wine on a Unix filesystem), host names
// differing only in case are one DOS name, listed once; a letter from 80h
// up in a Unix name comes out as DOS's capital in code page 437.
TEST_F(WineRun, TwinsAreListedOnceAndLettersFromEightyHFoldAsDosFoldsThem)
{
	make_dirs(drive / "qel/dm");
	make_dirs(drive / "qel/mail");
	make_dirs(drive / "qel/idx");
	for (const char *name : {"TWIN.IDX", "twin.idx", "Twin.Idx", "other.idx", "caf\xc3\xa9.idx"})
		write_file(drive / ("qel/idx/" + std::string(name)), "x");
	extra_environment = {"LANG=C.UTF-8"}; // Unix names are UTF-8
	start(QELSTART_EXE);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	std::string index = read_file(drive / "qel/idx/IDXDIR.UTL");
	std::vector<std::string> names;
	for (size_t start = 0, comma; (comma = index.find(',', start)) != std::string::npos; start = comma + 1)
		names.push_back(index.substr(start, comma - start));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"CAF\x90.IDX", "OTHER.IDX", "TWIN.IDX"})) << index;
}

// With MALDIR.UTL and maldir.utl both in a folder that keeps letter case
// (made on the Unix side, since Wine itself would open the one there), the
// capital one is rewritten: the name DOS writes and readers open.
TEST_F(WineRun, CapitalTwinOfACatalogueIsTheOneRewritten)
{
	make_dirs(drive / "qel/dm");
	make_dirs(drive / "qel/mail");
	make_dirs(drive / "qel/idx");
	write_file(drive / "qel/mail/IN.MAL", "x");
	write_file(drive / "qel/mail/maldir.utl", "SMALL LETTERS,");
	write_file(drive / "qel/mail/MALDIR.UTL", "CAPITALS,");
	start(QELSTART_EXE);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "IN.MAL,");
	EXPECT_EQ(read_file(drive / "qel/mail/maldir.utl"), "SMALL LETTERS,");
}

// Undoes `chattr +i` of a folder however the test ends.
struct ImmutableFolder {
	std::string path;
	bool made;
	explicit ImmutableFolder(const std::string &folder)
	    : path(folder), made(std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) == 0)
	{
	}
	~ImmutableFolder()
	{
		if (made)
			std::system(("chattr -i '" + path + "'").c_str());
	}
};

// A folder in which no new file can be made (immutable, which holds even
// for root) but whose catalogue may be written: the catalogue is rewritten
// in place, from a scratch file elsewhere, as DOS's "w+" would.
TEST_F(WineRun, CatalogueInAFolderWhereNoNewFileCanBeMadeIsRewrittenInPlace)
{
	make_dirs(drive / "qel/dm");
	make_dirs(drive / "qel/mail");
	make_dirs(drive / "qel/idx");
	write_file(drive / "qel/dm/A.DOC", "x");
	std::string old_list;
	for (int i = 0; i < 50; i++)
		old_list += "OLD.DOC,";
	write_file(drive / "qel/dm/DOCDIR.UTL", old_list);
	ImmutableFolder folder(drive / "qel/dm");
	if (!folder.made)
		GTEST_SKIP() << "needs chattr +i on this filesystem (root and e2fsprogs)";
	start(QELSTART_EXE);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
	EXPECT_EQ(list_dir(drive / "qel/dm").size(), 2u);
}

// Without a terminal Wine gives no console at all: the console operations do
// nothing, the text goes to standard output (a pipe: buffered) in text mode,
// LF as CR LF once, and a key read from the pipe ends the run.
TEST_F(WineRun, WithoutAConsoleTheTextGoesToStandardOutputInTextMode)
{
	RunOptions options;
	options.program = WINE_LOADER;
	options.arguments = {QELSTART_EXE};
	options.environment = environment();
	options.directory = drive.path;
	PipedResult result = run_piped(options, "x", 60000);
	EXPECT_EQ(result.status, 0) << result.output;
	EXPECT_NE(result.output.find("(R)\r\n                              Bramblequillpost\r\n\r\n"), std::string::npos)
		<< result.output;
	EXPECT_EQ(result.output.find("\r\r\n"), std::string::npos) << "one CR for each LF";
	EXPECT_NE(result.output.find("Press-[D]DATE:"), std::string::npos) << result.output;
	EXPECT_NE(result.output.find("TIME:"), std::string::npos) << result.output;
	EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "no console, nothing but the text";
}

// The console tests of the platform on the console Wine gives a program
// started in a terminal (under CTest alone there is none): clear_screen
// checked through the console API on a buffer taller than the window's 25
// rows, and keys put into the console input.
TEST_F(WineRun, ConsoleTestsOfThePlatformOnWinesConsole)
{
	start(PLATFORM_TESTS_EXE, DOSCMD_EXE, " --gtest_filter=Console.* --gtest_color=no", 40);
	int status = wait_for_exit(run, 60000);
	std::string shown = screen();
	EXPECT_EQ(status, 0) << shown;
	EXPECT_EQ(shown.find("SKIPPED"), std::string::npos) << shown;
	EXPECT_NE(shown.find("[  PASSED  ] 3 tests."), std::string::npos) << shown;
}

// Copies the tree `from` into `to`, folders included.
void copy_tree(const std::string &from, const std::string &to)
{
	make_dirs(to);
	for (const std::string &name : list_dir(from)) {
		struct stat status;
		std::string path = from + "/" + name;
		if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
			copy_tree(path, to + "/" + name);
		else
			write_file(to + "/" + name, read_file(path));
	}
}

// Waits until no process is left in the process group `group`; whether none was.
bool wait_for_group_to_end(pid_t group, int timeout_ms)
{
	for (int waited = 0; waited < timeout_ms; waited += 20) {
		if (kill(-group, 0) != 0 && errno == ESRCH)
			return true;
		usleep(20000);
	}
	return false;
}

// The zip as a user unpacks it into "Program Files\qelstart", a TEMP and
// a drive whose paths hold spaces (and, for the drive, cmd.exe's special
// characters), and a folder to start from that is none of them.
class WineLauncher : public WineRun {
protected:
	TempDir place;
	std::vector<PtyRun *> consoles; // besides `run`, those a test keeps open

	void TearDown() override
	{
		for (PtyRun *console : consoles)
			if (console != run)
				finish(console);
		WineRun::TearDown();
	}

	std::string folder() const { return place / "Program Files/qelstart"; }
	std::string temp() const { return place / "my temp"; }
	std::string start_folder() const { return place / "start here"; }
	std::string root_name = "dos drive (a&b)";
	std::string root() const { return place / root_name; }

	void SetUp() override
	{
		copy_tree(QEL_WINDOWS_PACKAGE, folder());
		make_dirs(temp());
		make_dirs(start_folder());
		make_dirs(root() + "/qel/idx");
		make_dirs(local_app_data());
	}

	std::vector<std::string> launcher_environment() const
	{
		std::vector<std::string> env = environment();
		for (std::string &entry : env)
			if (entry.rfind("DOS_ROOT=", 0) == 0)
				entry = "DOS_ROOT=" + windows_path(root());
		return env;
	}

	// The screen's rows run together, so that a line the console wrapped reads whole.
	std::string screen_text() const
	{
		std::string text;
		for (int row = 1; row <= run->rows; row++)
			text += row_text(run, row);
		return text;
	}

	bool wait_for_screen(const std::string &text, int timeout_ms = 30000)
	{
		return wait_until(run, [&] { return screen_text().find(text) != std::string::npos; }, timeout_ms);
	}

	// A console user's cmd.exe (its arguments `switches`) standing in the
	// folder to start from, with TEMP, LOCALAPPDATA and, on PATH, the
	// launcher's folder set.
	void start_console(const std::vector<std::string> &switches = {})
	{
		RunOptions options;
		options.program = WINE_LOADER;
		options.arguments = {"cmd.exe"};
		options.arguments.insert(options.arguments.end(), switches.begin(), switches.end());
		options.environment = launcher_environment();
		options.directory = place.path;
		run = start_in_pty(options);
		ASSERT_NE(run, nullptr);
		// Typed once the console reads keys: before, the terminal would echo
		// them and turn Enter into a line feed.
		ASSERT_TRUE(wait_for_screen(">")) << screen();
		ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & ECHO) == 0; }, 30000));
		send_keys(run, "set \"TEMP=" + windows_path(temp()) + "\" & set \"LOCALAPPDATA=" +
				       windows_path(local_app_data()) + "\" & set \"PATH=" + windows_path(folder()) +
				       ";%PATH%\" & cd /d \"" + windows_path(start_folder()) + "\" & cls\r");
		ASSERT_TRUE(wait_for_screen(windows_path(start_folder()) + ">")) << screen();
	}

	// The launcher in `launcher_folder` started as a shortcut starts it:
	// cmd.exe /c and its full path, from the folder to start from (TEMP is
	// then the one of Wine's prefix).
	void start_launcher(const std::string &launcher_folder, const std::vector<std::string> &arguments = {})
	{
		RunOptions options;
		options.program = WINE_LOADER;
		options.arguments = {"cmd.exe", "/c", windows_path(launcher_folder + "/qelstart.cmd")};
		options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
		options.environment = launcher_environment();
		options.directory = start_folder();
		run = start_in_pty(options);
		ASSERT_NE(run, nullptr);
	}

	// Ends the console `console` as closing its window does: a hang-up, which
	// ends cmd.exe and what it started at once; what is still there after
	// that is killed. Its processes are gone afterwards.
	void close_console(PtyRun *console)
	{
		kill(-console->pid, SIGHUP);
		if (!wait_for_group_to_end(console->pid, 30000))
			kill(-console->pid, SIGKILL);
		EXPECT_TRUE(wait_for_group_to_end(console->pid, 30000));
	}

	// The panel, then D: the DATE dialogue is doscmd.exe's, so COMSPEC named
	// the one beside the launcher; Enter twice keeps the date and the time,
	// and a key ends the run.
	void run_panel_through_doscmd()
	{
		wait_for_panel();
		send_keys(run, "d");
		ASSERT_TRUE(wait_for_text(run, 19, 1, "Enter new date (mm-dd-yy): ", 30000)) << screen();
		send_keys(run, "\r");
		ASSERT_TRUE(wait_for_text(run, 21, 1, "Enter new time: ", 30000)) << screen();
		send_keys(run, "\r");
		ASSERT_TRUE(wait_until(run, [&] { return cursor(run) == std::make_pair(70, 15); }, 30000)) << screen();
		send_keys(run, "x");
	}
};

// A console user: the folder on PATH, qelstart typed from another folder.
// The name finds the launcher, not the program in bin\ (PATHEXT puts .EXE
// before .CMD), so D runs doscmd.exe's dialogues; afterwards the console
// stands in the directory the run ended in, its own COMSPEC is cmd.exe's
// still, no QEL_CWD_FILE is left set, the status is the program's 0, and
// the record under TEMP is gone.
TEST_F(WineLauncher, TypedFromTheConsoleItRunsDoscmdAndLeavesTheConsoleWhereTheRunEnded)
{
	start_console();
	send_keys(run, "qelstart\r");
	run_panel_through_doscmd();
	const std::string end = windows_path(root() + "/qel/idx");
	ASSERT_TRUE(wait_for_screen(end + ">")) << screen();
	send_keys(run, "echo status=%errorlevel% [%ComSpec%] [%QEL_CWD_FILE%]\r");
	EXPECT_TRUE(wait_for_screen("status=0 [C:\\windows\\system32\\cmd.exe] [%QEL_CWD_FILE%]")) << screen();
	EXPECT_EQ(list_dir(temp()), std::vector<std::string>{}) << "the record is removed";
	EXPECT_EQ(read_file(local_app_data() + "/qel-dos/cwd"), "<missing>") << "the record was the launcher's";
	send_keys(run, "exit\r");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
}

// As a shortcut starts it: cmd.exe /c and the launcher's full path, from a
// folder of its own. D still runs doscmd.exe, and the status is the program's.
TEST_F(WineLauncher, StartedByItsFullPathFromAnyFolderItRunsDoscmdAndGivesTheStatus)
{
	start_launcher(folder());
	run_panel_through_doscmd();
	EXPECT_EQ(wait_for_exit(run, 30000), 0) << screen();
}

// D runs doscmd.exe wherever the zip lands and whatever the environment:
// a folder Explorer nested twice under a long user name and a OneDrive
// folder (COMSPEC over the 127 characters DOS passed), folders the ANSI
// code page (1252 here) cannot spell, and an environment over the 8 KiB
// DOS copied for a child.
TEST_F(WineLauncher, DRunsDoscmdFromADeepOrForeignFolderAndWithALargeEnvironment)
{
	struct Case {
		const char *name;
		std::string folder;
		std::vector<std::string> environment;
	} cases[] = {
		{"deep", "Users/Maximilian Mustermann-Schmidt/OneDrive - Example Company Limited/Downloads/"
			 "qelstart-1.0.0-win64/qelstart-1.0.0-win64", {}},
		{"foreign", "\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b/\xc5\x81\xc3\xb3"
			    "d\xc5\xba/\xe6\x96\x87\xe6\xa1\xa3/qelstart", {"LANG=C.UTF-8"}},
		{"large environment", "Program Files/qelstart", {"QEL_LARGE=" + std::string(9000, 'x')}},
	};
	for (const Case &c : cases) {
		std::string launcher_folder = place / c.folder;
		if (c.name == std::string("deep")) {
			ASSERT_GT(windows_path(launcher_folder + "/bin/doscmd.exe").size(), 127u);
		}
		copy_tree(QEL_WINDOWS_PACKAGE, launcher_folder);
		extra_environment = c.environment;
		start_launcher(launcher_folder);
		run_panel_through_doscmd();
		EXPECT_EQ(wait_for_exit(run, 30000), 0) << c.name << screen();
		finish(run);
		run = nullptr;
	}
}

// The console's change of directory survives the caller's delayed
// expansion: a recorded directory holding ! and ^, reached from an
// interactive cmd /V:ON and from a batch file that set
// enabledelayedexpansion and calls the launcher.
TEST_F(WineLauncher, TheConsoleFollowsTheRunUnderDelayedExpansionIntoADirectoryWithBang)
{
	root_name = "drive !1^2! (a&b)";
	make_dirs(root() + "/qel/idx");
	const std::string end = windows_path(root() + "/qel/idx");

	start_console({"/V:ON"});
	send_keys(run, "qelstart\r");
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_TRUE(wait_for_screen(end + ">")) << screen();
	send_keys(run, "exit\r");
	EXPECT_EQ(wait_for_exit(run, 30000), 0);
	finish(run);
	run = nullptr;

	const std::string where = start_folder() + "/where.txt";
	write_file(start_folder() + "/caller.cmd", "@echo off\r\nset \"PATH=" + windows_path(folder()) +
							   ";%PATH%\"\r\nsetlocal enabledelayedexpansion\r\n"
							   "call qelstart\r\ncd >\"" + windows_path(where) + "\"\r\n");
	RunOptions options;
	options.program = WINE_LOADER;
	options.arguments = {"cmd.exe", "/c", "caller.cmd"};
	options.environment = launcher_environment();
	options.directory = start_folder();
	run = start_in_pty(options);
	ASSERT_NE(run, nullptr);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run, 30000), 0) << screen();
	EXPECT_EQ(read_file(where), end + "\r\n");
}

// A console closed during the panel ends cmd.exe and the program at once,
// leaving the launch's record under TEMP; the next launch removes it. A
// launch still running keeps its own, which the program holds: its console
// still ends where its run ended.
TEST_F(WineLauncher, ARecordLeftByAClosedConsoleGoesAtTheNextLaunchWhileALiveOneStays)
{
	auto records = [&] { return list_dir(temp()).size(); };
	const std::string end = windows_path(root() + "/qel/idx");
	auto launch_to_panel = [&] {
		start_console();
		consoles.push_back(run);
		send_keys(run, "qelstart\r");
		wait_for_panel();
	};

	launch_to_panel();
	PtyRun *live = run;
	ASSERT_EQ(records(), 1u);
	launch_to_panel();
	close_console(run);
	ASSERT_EQ(records(), 2u) << "the closed console left its record";

	launch_to_panel();
	send_keys(run, "x");
	EXPECT_TRUE(wait_for_screen(end + ">")) << screen();
	EXPECT_EQ(records(), 1u) << "the closed console's record is gone, the live one's stays";

	run = live;
	send_keys(run, "x");
	EXPECT_TRUE(wait_for_screen(end + ">")) << screen();
	EXPECT_EQ(list_dir(temp()), std::vector<std::string>{});
}

// The program's exit status comes through the launcher, and so do its
// arguments: a stand-in for qelstart.exe (doscmd.exe, which records
// nothing) told a command it does not know exits with 1 and moves nothing.
TEST_F(WineLauncher, TheProgramsStatusAndArgumentsPassThrough)
{
	write_file(folder() + "/bin/qelstart.exe", read_file(DOSCMD_EXE));
	start_launcher(folder(), {"/c", "VER"});
	EXPECT_EQ(wait_for_exit(run, 30000), 1) << screen();
	EXPECT_NE(run->output.find("Bad command or file name"), std::string::npos) << run->output;
}

// The words of a text as a reader reads them, whatever the line breaks and the justification.
std::string words_of(const std::string &text)
{
	std::string words;
	for (char c : text) {
		bool blank = c == ' ' || c == '\r' || c == '\n';
		if (!blank)
			words += c;
		else if (!words.empty() && words.back() != ' ')
			words += ' ';
	}
	return words;
}

// The zip's files: at its top, with no folder of its own, the launchers,
// the README, the licence and the manual pages, and the programs in bin\,
// so that no qelstart.exe stands beside qelstart.cmd; each text file with
// CR LF line ends, the pages and the README the Windows ones, giving the
// install folder's paths as the zip lays them out.
TEST(WinePackage, TheZipHoldsLaunchersAndWindowsTextsWithTheProgramsInBin)
{
	const std::string package = QEL_WINDOWS_PACKAGE;
	std::vector<std::string> names = list_dir(package);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README.txt", "bin", "doscmd.txt", "qelstart.cmd",
						   "qelstart.ps1", "qelstart.txt"}));
	std::vector<std::string> programs = list_dir(package + "/bin");
	std::sort(programs.begin(), programs.end());
	EXPECT_EQ(programs, (std::vector<std::string>{"doscmd.exe", "qelstart.exe"}));
	for (const char *name : {"LICENSE.txt", "README.txt", "doscmd.txt", "qelstart.cmd", "qelstart.ps1", "qelstart.txt"}) {
		std::string text = read_file(package + "/" + name);
		ASSERT_FALSE(text.empty()) << name;
		size_t lines = 0, bare = 0;
		for (size_t i = 0; i < text.size(); i++)
			if (text[i] == '\n') {
				lines++;
				bare += i == 0 || text[i - 1] != '\r';
			}
		EXPECT_GT(lines, 0u) << name;
		EXPECT_EQ(bare, 0u) << name << ": a line feed without a carriage return";
		EXPECT_EQ(text.find("\r\r"), std::string::npos) << name;
		EXPECT_EQ(text.find('\b'), std::string::npos) << name << ": overstrike left from rendering";
	}
	EXPECT_EQ(read_file(package + "/LICENSE.txt").rfind("ISC License\r\n", 0), 0u);
	std::string page = read_file(package + "/qelstart.txt");
	std::string manual = words_of(page + read_file(package + "/doscmd.txt"));
	for (const char *windows : {"%LOCALAPPDATA%\\qel-dos\\clock", "qelstart.cmd", "qelstart.ps1", "QEL_CWD_FILE",
				    "LONGNA~1.DOC", "Hidden and system files", "cmd.exe", "bin\\qelstart.exe",
				    "C:\\Program Files\\qelstart\\qelstart.ps1"})
		EXPECT_NE(manual.find(windows), std::string::npos) << windows;
	for (const char *posix : {"XDG_STATE_HOME", "/dev/tty", "/usr/bin/doscmd", "/usr/share/qelstart", "Linux"})
		EXPECT_EQ(manual.find(posix), std::string::npos) << posix;
	// The prompt as the program shows it, its two spaces included, however the lines break.
	std::string joined;
	for (size_t i = 0; i < page.size(); i++)
		if (page.compare(i, 2, "\r\n") == 0) {
			joined += ' ';
			for (i += 2; i < page.size() && page[i] == ' '; i++)
				;
			i--;
		} else {
			joined += page[i];
		}
	EXPECT_NE(joined.find("\"To Change DATE or TIME  Press-[D]\""), std::string::npos) << "the prompt's two spaces";
	std::string readme = words_of(read_file(package + "/README.txt"));
	for (const char *text : {"C:\\Program Files\\qelstart\\qelstart.cmd", "C:\\Program Files\\qelstart\\qelstart.ps1",
				 "bin\\qelstart.exe", "%LOCALAPPDATA%\\qel-dos\\clock", "setx DOS_ROOT", "Unblock-File"})
		EXPECT_NE(readme.find(text), std::string::npos) << text;
	for (const char *developer : {"make ", "Debian", "cmake", "/usr/"})
		EXPECT_EQ(readme.find(developer), std::string::npos) << developer;
}

} // namespace
