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
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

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

// The zip as a user unpacks it into "Program Files\qelstart", a TEMP and
// a drive whose paths hold spaces (and, for the drive, cmd.exe's special
// characters), and a folder to start from that is none of them.
class WineLauncher : public WineRun {
protected:
	TempDir place;

	std::string folder() const { return place / "Program Files/qelstart"; }
	std::string temp() const { return place / "my temp"; }
	std::string start_folder() const { return place / "start here"; }
	std::string root() const { return place / "dos drive (a&b)"; }

	void SetUp() override
	{
		make_dirs(folder());
		for (const std::string &name : list_dir(QEL_WINDOWS_PACKAGE))
			write_file(folder() + "/" + name, read_file(std::string(QEL_WINDOWS_PACKAGE) + "/" + name));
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

// A console user: the folder on PATH, qelstart.cmd typed from another
// folder. D runs doscmd.exe's dialogues; afterwards the console stands in
// the directory the run ended in, its own COMSPEC is cmd.exe's still, no
// QEL_CWD_FILE is left set, the status is the program's 0, and the record
// under TEMP is gone.
TEST_F(WineLauncher, FromTheConsoleItRunsDoscmdAndLeavesTheConsoleWhereTheRunEnded)
{
	RunOptions options;
	options.program = WINE_LOADER;
	options.arguments = {"cmd.exe"};
	options.environment = launcher_environment();
	options.directory = place.path;
	run = start_in_pty(options);
	ASSERT_NE(run, nullptr);
	// Typed once the console reads keys: before, the terminal would echo
	// them and turn Enter into a line feed.
	ASSERT_TRUE(wait_for_screen(">")) << screen();
	ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & ECHO) == 0; }, 30000));
	send_keys(run, "set \"TEMP=" + windows_path(temp()) + "\" & set \"LOCALAPPDATA=" + windows_path(local_app_data()) +
			       "\" & set \"PATH=" + windows_path(folder()) + ";%PATH%\" & cd /d \"" +
			       windows_path(start_folder()) + "\" & cls\r");
	ASSERT_TRUE(wait_for_screen(windows_path(start_folder()) + ">")) << screen();
	send_keys(run, "qelstart.cmd\r");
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
	RunOptions options;
	options.program = WINE_LOADER;
	options.arguments = {"cmd.exe", "/c", windows_path(folder() + "/qelstart.cmd")};
	options.environment = launcher_environment();
	options.directory = start_folder();
	run = start_in_pty(options);
	ASSERT_NE(run, nullptr);
	run_panel_through_doscmd();
	EXPECT_EQ(wait_for_exit(run, 30000), 0) << screen();
}

// The program's exit status comes through the launcher, and so do its
// arguments: a stand-in for qelstart.exe (doscmd.exe, which records
// nothing) told a command it does not know exits with 1 and moves nothing.
TEST_F(WineLauncher, TheProgramsStatusAndArgumentsPassThrough)
{
	write_file(folder() + "/qelstart.exe", read_file(DOSCMD_EXE));
	RunOptions options;
	options.program = WINE_LOADER;
	options.arguments = {"cmd.exe", "/c", windows_path(folder() + "/qelstart.cmd"), "/c", "VER"};
	options.environment = launcher_environment();
	options.directory = start_folder();
	run = start_in_pty(options);
	ASSERT_NE(run, nullptr);
	EXPECT_EQ(wait_for_exit(run, 30000), 1) << screen();
	EXPECT_NE(run->output.find("Bad command or file name"), std::string::npos) << run->output;
}

// The zip's files: the programs, the launchers, the README, the licence and
// the manual pages, each text file with CR LF line ends, the pages the
// Windows ones.
TEST(WinePackage, TheZipHoldsProgramsLaunchersAndWindowsPagesInCrLfText)
{
	const std::string package = QEL_WINDOWS_PACKAGE;
	std::vector<std::string> names = list_dir(package);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README.txt", "doscmd.exe", "doscmd.txt",
						   "qelstart.cmd", "qelstart.exe", "qelstart.ps1", "qelstart.txt"}));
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
	// The words as a reader reads them, whatever the line breaks and the justification.
	std::string manual;
	for (char c : read_file(package + "/qelstart.txt") + read_file(package + "/doscmd.txt")) {
		bool blank = c == ' ' || c == '\r' || c == '\n';
		if (!blank)
			manual += c;
		else if (!manual.empty() && manual.back() != ' ')
			manual += ' ';
	}
	for (const char *windows : {"%LOCALAPPDATA%\\qel-dos\\clock", "qelstart.cmd", "qelstart.ps1", "QEL_CWD_FILE",
				    "LONGNA~1.DOC", "Hidden and system files", "cmd.exe"})
		EXPECT_NE(manual.find(windows), std::string::npos) << windows;
	for (const char *posix : {"XDG_STATE_HOME", "/dev/tty", "/usr/bin/doscmd", "/usr/share/qelstart", "Linux"})
		EXPECT_EQ(manual.find(posix), std::string::npos) << posix;
}

} // namespace
