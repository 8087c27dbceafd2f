// doscmd on its own: the DATE and TIME dialogues, values given on the
// command line, the clock state that outlasts a run, and bad commands.
#include "tests/e2e/e2e.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

class Doscmd : public EndToEnd {
protected:
	PipedResult doscmd(const std::vector<std::string> &arguments, const std::string &input = "")
	{
		RunOptions options;
		options.program = DOSCMD_PATH;
		options.arguments = arguments;
		options.environment = base_environment(home.path);
		return run_piped(options, input);
	}

	std::string shown_date() { return doscmd({"/c", "DATE", "/T"}).output; }
};

TEST_F(Doscmd, DateDialogueSetsTheDateAndALaterRunSeesIt)
{
	PipedResult set = doscmd({"/c", "DATE"}, "6-15-2001\n");
	EXPECT_EQ(set.status, 0);
	EXPECT_EQ(set.output.rfind("Current date is ", 0), 0u) << set.output;
	EXPECT_NE(set.output.find("\r\nEnter new date (mm-dd-yy): 6-15-2001\r\n"), std::string::npos) << set.output;
	EXPECT_EQ(shown_date(), "Fri 06-15-2001\r\n");
}

struct EntryCase {
	const char *input;
	int invalid_answers;
	const char *shown_after; // DATE /T afterwards
};

TEST_F(Doscmd, WrongDateEntriesAreRefusedAndAskedAgain)
{
	const EntryCase cases[] = {
		{"2-30-2001\n13-1-2001\n1-1-1979\nfoo\n3-4-05\n", 4, "Fri 03-04-2005\r\n"},
		{"2-29-2000\n", 0, "Tue 02-29-2000\r\n"},
		{"12/31/99\n", 0, "Fri 12-31-1999\r\n"},
	};
	for (const EntryCase &c : cases) {
		PipedResult result = doscmd({"/c", "date"}, c.input);
		EXPECT_EQ(result.status, 0) << c.input;
		size_t answers = 0;
		for (size_t at = result.output.find("Invalid date\r\n"); at != std::string::npos;
		     at = result.output.find("Invalid date\r\n", at + 1))
			answers++;
		EXPECT_EQ(answers, static_cast<size_t>(c.invalid_answers)) << result.output;
		EXPECT_EQ(shown_date(), c.shown_after) << c.input;
	}
}

TEST_F(Doscmd, EmptyLineOrEndOfInputKeepsTheDate)
{
	std::string before = shown_date();
	EXPECT_EQ(doscmd({"/c", "DATE"}, "\n").status, 0);
	EXPECT_EQ(doscmd({"/c", "DATE"}, "").status, 0);
	EXPECT_EQ(doscmd({"-C", "Date"}, "   \n").status, 0);
	EXPECT_EQ(shown_date(), before);
	EXPECT_EQ(read_file(home / "state/qel-dos/clock"), "<missing>");
}

// Counts the times `text` occurs in `output`.
size_t occurrences(const std::string &output, const std::string &text)
{
	size_t count = 0;
	for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
		count++;
	return count;
}

// A line of spaces only, like an empty one, keeps the value and ends the
// dialogue: the lines after it are not read, and nothing is refused.
TEST_F(Doscmd, LineOfSpacesOnlyKeepsTheValueAndEndsTheDialogue)
{
	struct Case {
		const char *command;
		const char *input;
		const char *question;
	};
	const Case cases[] = {
		{"DATE", "   \n6-15-2001\n", "Enter new date (mm-dd-yy): "},
		{"DATE", " \n", "Enter new date (mm-dd-yy): "},
		{"DATE", "    \r\n6-15-2001\r\n", "Enter new date (mm-dd-yy): "},
		{"TIME", "   \n9:05\n", "Enter new time: "},
		{"TIME", " \r\n9:05\r\n", "Enter new time: "},
	};
	for (const Case &c : cases) {
		PipedResult result = doscmd({"/c", c.command}, c.input);
		EXPECT_EQ(result.status, 0) << c.input;
		EXPECT_EQ(occurrences(result.output, c.question), 1u) << result.output;
		EXPECT_EQ(result.output.find("Invalid"), std::string::npos) << result.output;
		EXPECT_EQ(read_file(home / "state/qel-dos/clock"), "<missing>") << c.command << " " << c.input;
	}
}

// Piped lines that end in CR LF are taken without the CR.
TEST_F(Doscmd, PipedLinesEndingInCarriageReturnAndLineFeedAreTakenWithoutTheCarriageReturn)
{
	PipedResult date = doscmd({"/c", "DATE"}, "2-30-2001\r\n6-15-2001\r\n");
	EXPECT_EQ(date.status, 0);
	EXPECT_EQ(occurrences(date.output, "Invalid date"), 1u) << date.output;
	EXPECT_NE(date.output.find("Enter new date (mm-dd-yy): 6-15-2001\r\n"), std::string::npos) << date.output;
	EXPECT_EQ(date.output.find("\r\r"), std::string::npos) << "the CR is not echoed" << date.output;
	EXPECT_EQ(shown_date(), "Fri 06-15-2001\r\n");
	PipedResult time = doscmd({"/c", "TIME"}, "9:05\r\n");
	EXPECT_EQ(time.status, 0);
	EXPECT_EQ(time.output.find("Invalid time"), std::string::npos) << time.output;
	EXPECT_EQ(doscmd({"/c", "TIME", "/T"}).output.substr(0, 7), " 9:05:0");
}

TEST_F(Doscmd, TimeDialogueRefusesWrongTimesThenSets)
{
	PipedResult result = doscmd({"/C", "TIME"}, "25:00\n9:60\n9:05\n");
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.output.rfind("Current time is ", 0), 0u) << result.output;
	EXPECT_NE(result.output.find("Invalid time\r\nEnter new time: 9:60\r\nInvalid time\r\nEnter new time: 9:05"),
		  std::string::npos)
		<< result.output;
	std::string shown = doscmd({"/c", "TIME", "/T"}).output;
	EXPECT_EQ(shown.substr(0, 7), " 9:05:0") << shown;
	EXPECT_EQ(shown.size(), 13u) << "hh:mm:ss.cc and CR LF";
}

// DOS has no daylight saving time: in New York, a time that the host's
// clocks skip (2:30 on 3-14-2027) or repeat (1:30 on 11-7-2027) is the time
// the DOS clock then shows.
TEST_F(Doscmd, TimeThatDaylightSavingSkipsOrRepeatsIsShownAsTyped)
{
	struct Case {
		const char *date;
		const char *time;
		const char *shown_date; // DATE /T afterwards
		const char *shown_time; // TIME /T afterwards, to the tens of seconds
	};
	const Case cases[] = {
		{"3-14-2027", "2:30", "Sun 03-14-2027\r\n", " 2:30:0"},
		{"11-7-2027", "1:30", "Sun 11-07-2027\r\n", " 1:30:0"},
		{"11-7-2027", "2:30", "Sun 11-07-2027\r\n", " 2:30:0"},
	};
	for (const Case &c : cases) {
		std::vector<std::string> environment = base_environment(home.path);
		for (std::string &variable : environment)
			if (variable.rfind("TZ=", 0) == 0)
				variable = "TZ=America/New_York";
		RunOptions options;
		options.program = DOSCMD_PATH;
		options.environment = environment;
		options.arguments = {"/c", "DATE", c.date};
		EXPECT_EQ(run_piped(options, "").status, 0);
		options.arguments = {"/c", "TIME", c.time};
		EXPECT_EQ(run_piped(options, "").status, 0);
		options.arguments = {"/c", "TIME", "/T"};
		std::string shown = run_piped(options, "").output;
		EXPECT_EQ(shown.substr(0, 7), c.shown_time) << c.date << " " << c.time << ": " << shown;
		options.arguments = {"/c", "DATE", "/T"};
		EXPECT_EQ(run_piped(options, "").output, c.shown_date) << c.date << " " << c.time;
	}
}

TEST_F(Doscmd, ValuesOnTheCommandLineSetWithoutADialogue)
{
	PipedResult date = doscmd({"/c", "DATE", "6-15-2001"});
	EXPECT_EQ(date.status, 0);
	EXPECT_EQ(date.output, "");
	PipedResult time = doscmd({"/c", "TIME", "1:30p"});
	EXPECT_EQ(time.status, 0);
	EXPECT_EQ(shown_date(), "Fri 06-15-2001\r\n");
	EXPECT_EQ(doscmd({"/c", "TIME", "/t"}).output.substr(0, 6), "13:30:");
	// A wrong value says so, then asks.
	PipedResult wrong = doscmd({"/c", "DATE", "2-31-2001"}, "\n");
	EXPECT_EQ(wrong.output.rfind("Invalid date\r\nEnter new date (mm-dd-yy): ", 0), 0u) << wrong.output;
}

// Entries that do not fit DOS's 128-byte line buffer (127 characters and
// the CR), or hold a NUL, are not valid; they are never cut to fit.
TEST_F(Doscmd, EntryThatDoesNotFitTheLineBufferOrHoldsANulIsInvalid)
{
	struct Case {
		std::string entry;
		bool valid;
		const char *shown_after;
	};
	const Case cases[] = {
		{std::string(119, ' ') + "1-1-20005", false, ""},
		{std::string(118, ' ') + "6-15-2001", true, "Fri 06-15-2001\r\n"},
		{std::string("1-1-2000\0junk", 13), false, ""},
		{std::string("\0", 1), false, ""},
		{std::string(200, ' '), false, ""},
	};
	for (const Case &c : cases) {
		std::string before = shown_date();
		PipedResult piped = doscmd({"/c", "DATE"}, c.entry + "\n");
		EXPECT_EQ(piped.status, 0);
		EXPECT_EQ(piped.output.find("Invalid date") != std::string::npos, !c.valid) << c.entry.size() << piped.output;
		EXPECT_EQ(shown_date(), c.valid ? c.shown_after : before) << c.entry.size();
		if (c.entry.find('\0') != std::string::npos)
			continue; // no NUL can be passed on a command line
		PipedResult given = doscmd({"/c", "DATE", c.entry}, "\n");
		EXPECT_EQ(given.output.find("Invalid date") != std::string::npos, !c.valid) << c.entry.size() << given.output;
		EXPECT_EQ(shown_date(), c.valid ? c.shown_after : before) << c.entry.size();
	}
}

// doscmd on a terminal: DOS's line input in DOS keyboard mode.
class DoscmdOnATerminal : public EndToEnd {
protected:
	void start_date(bool non_blocking = false, const std::string &locale = "LANG=C.UTF-8")
	{
		RunOptions options;
		options.program = DOSCMD_PATH;
		options.arguments = {"/c", "DATE"};
		options.environment = base_environment(home.path);
		options.environment.push_back(locale);
		options.terminal_non_blocking = non_blocking;
		start(options);
		ASSERT_TRUE(wait_for_text(run, 2, 1, "Enter new date (mm-dd-yy): ")) << screen();
		ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & (ECHO | ICANON)) == 0; }))
			<< "doscmd reads the line in DOS keyboard mode";
	}

	std::string shown_date()
	{
		RunOptions options;
		options.program = DOSCMD_PATH;
		options.arguments = {"/c", "DATE", "/T"};
		options.environment = base_environment(home.path);
		return run_piped(options, "").output;
	}
};

TEST_F(DoscmdOnATerminal, LineInputEchoesEditsAndEndsOnCarriageReturn)
{
	struct Case {
		const char *keys;
		const char *row_2;      // the dialogue's row as shown at the end
		const char *shown_after; // DATE /T afterwards
	};
	const Case cases[] = {
		{"6-15-2001\r", "Enter new date (mm-dd-yy): 6-15-2001", "Fri 06-15-2001\r\n"},
		{"6-1x\b5-2001\r", "Enter new date (mm-dd-yy): 6-15-2001", "Fri 06-15-2001\r\n"},
		{"7-4x\x7f-2002\r", "Enter new date (mm-dd-yy): 7-4-2002", "Thu 07-04-2002\r\n"},
		{"\b\b8-1-2003\r", "Enter new date (mm-dd-yy): 8-1-2003", "Fri 08-01-2003\r\n"},
		// Extended keys (cursor, function) and other control keys are not put into the line.
		{"9-1\x1b[D\x1bOP\x1b[15~\t\x01-2004\r", "Enter new date (mm-dd-yy): 9-1-2004", "Wed 09-01-2004\r\n"},
		// A UTF-8 character has no DOS character: it is dropped whole, never
		// half taken, so Backspace takes back the key before it.
		{"1-2\xc3\xa9-20\xe2\x82\xac" "05\xf0\x9f\x98\x80x\xc3\xa9\b\r", "Enter new date (mm-dd-yy): 1-2-2005",
		 "Sun 01-02-2005\r\n"},
	};
	for (const Case &c : cases) {
		start_date();
		send_keys(run, c.keys);
		EXPECT_EQ(wait_for_exit(run), 0) << c.keys << screen();
		EXPECT_EQ(row_text(run, 2).substr(0, strlen(c.row_2) + 1), std::string(c.row_2) + " ") << screen();
		EXPECT_EQ(cursor(run).second, 3) << "the CR ends the line" << screen();
		EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before)) << c.keys;
		EXPECT_EQ(shown_date(), c.shown_after) << c.keys;
		finish(run);
		run = nullptr;
	}
}

// Where the locale's character type is not UTF-8, every byte is a key: the
// two bytes of a UTF-8 e acute are two characters of the line, and two
// Backspaces take them back. In a UTF-8 locale the character is dropped
// whole, and the same Backspaces take back "2-".
TEST_F(DoscmdOnATerminal, WhereTheLocaleIsNotUtf8EveryByteIsACharacterOfTheLine)
{
	const char keys[] = "1-2\xc3\xa9\b\b-2005\r";
	start_date(false, "LANG=C");
	send_keys(run, keys);
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_EQ(shown_date(), "Sun 01-02-2005\r\n");
	finish(run);
	run = nullptr;

	start_date(false, "LANG=C.UTF-8");
	send_keys(run, keys);
	ASSERT_TRUE(wait_for_text(run, 3, 1, "Invalid date")) << screen();
	send_keys(run, "\r");
	EXPECT_EQ(wait_for_exit(run), 0) << screen();
	EXPECT_EQ(shown_date(), "Sun 01-02-2005\r\n");
}

TEST_F(DoscmdOnATerminal, KeysBeyondTheLineBufferAreRefused)
{
	start_date();
	size_t prompt_end = run->output.size();
	auto echoed = [&] { return run->output.substr(prompt_end); };
	send_keys(run, std::string(127, '1'));
	ASSERT_TRUE(wait_until(run, [&] { return echoed() == std::string(127, '1'); })) << echoed();
	send_keys(run, "2345\b\r");
	// 127 characters were taken, the keys after them were not, and the
	// Backspace took back the last of them.
	ASSERT_TRUE(wait_until(run, [&] { return echoed().find("Invalid date") != std::string::npos; })) << screen();
	EXPECT_EQ(echoed().rfind(std::string(127, '1') + "\b \b\r", 0), 0u) << echoed();
	send_keys(run, "\r");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
}

TEST_F(DoscmdOnATerminal, CtrlCEndsTheCommandKeepingTheDate)
{
	std::string before = shown_date();
	start_date();
	send_keys(run, "6-15\x03");
	EXPECT_EQ(wait_for_exit(run), 130);
	EXPECT_EQ(row_text(run, 2).substr(0, 34), "Enter new date (mm-dd-yy): 6-15^C ") << screen();
	EXPECT_EQ(cursor(run).second, 3);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	EXPECT_EQ(shown_date(), before);
}

// An earlier program left the terminal's open file non-blocking: the line
// is still waited for, key by key.
TEST_F(DoscmdOnATerminal, TerminalLeftNonBlockingStillWaitsForTheLine)
{
	start_date(true);
	send_keys(run, "6-1");
	ASSERT_TRUE(wait_for_text(run, 2, 1, "Enter new date (mm-dd-yy): 6-1")) << screen();
	pump(run, 300);
	ASSERT_FALSE(run->exited) << "the end of input was taken for the line's end";
	send_keys(run, "5-2001\r");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	EXPECT_EQ(shown_date(), "Fri 06-15-2001\r\n");
}

// On a terminal left non-blocking, a write meets a full terminal buffer
// (nobody reads the screen for a while): the output waits, none is lost.
TEST_F(DoscmdOnATerminal, TerminalLeftNonBlockingLosesNoOutputWhenItsBufferIsFull)
{
	start_date(true);
	size_t prompt_end = run->output.size();
	const int lines = 2000; // some 90 KB of answers, more than the terminal holds
	std::string keys;
	for (int i = 0; i < lines; i++)
		keys += "x\r";
	send_keys(run, keys);
	// Nothing is read from the screen until doscmd has taken every key or
	// stands still, held by the full buffer.
	int unread = unread_input(run), still = 0;
	while (unread > 0 && still < 10) {
		usleep(20 * 1000);
		int now = unread_input(run);
		still = now == unread ? still + 1 : 0;
		unread = now;
	}
	send_keys(run, "\r");
	EXPECT_EQ(wait_for_exit(run, 20000), 0);
	std::string answers = run->output.substr(prompt_end);
	auto count = [&](const std::string &text) {
		size_t found = 0;
		for (size_t at = answers.find(text); at != std::string::npos; at = answers.find(text, at + 1))
			found++;
		return found;
	};
	EXPECT_EQ(count("Invalid date"), static_cast<size_t>(lines)) << answers.size() << " bytes";
	EXPECT_EQ(count("Enter new date (mm-dd-yy): "), static_cast<size_t>(lines));
}

TEST_F(DoscmdOnATerminal, SignalsAndStopsGiveTheTerminalBack)
{
	start_date();
	kill(run->pid, SIGTSTP);
	ASSERT_TRUE(wait_until(run, [&] { return same_mode(terminal_mode(run), run->mode_before); }));
	kill(run->pid, SIGCONT);
	ASSERT_TRUE(wait_until(run, [&] { return (terminal_mode(run).c_lflag & ECHO) == 0; }));
	for (int signal_number : {SIGTERM, SIGHUP, SIGUSR1}) {
		finish(run);
		run = nullptr;
		start_date();
		kill(run->pid, signal_number);
		EXPECT_EQ(wait_for_exit(run), -1);
		EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == signal_number);
		EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before)) << signal_number;
	}
}

TEST_F(Doscmd, CorruptStateFileMeansTheHostClock)
{
	std::string host = shown_date();
	make_dirs(home / "state/qel-dos");
	write_file(home / "state/qel-dos/clock", "offset banana\n");
	EXPECT_EQ(shown_date(), host);
}

// A change that cannot be kept is doscmd's own failure, not a text of the
// DOS dialogue: it goes to standard error, naming the file and the host's
// reason, and the status is 1.
TEST_F(Doscmd, ChangeThatCannotBeKeptNamesTheFileAndTheReasonOnStandardError)
{
	struct Case {
		const char *name;
		std::vector<std::string> arguments;
		const char *input;
		std::string in_the_way;  // made a file where the state home is, else a directory where the state file is
		std::string failed_path; // the path the message names
		const char *reason;
	};
	const Case cases[] = {
		{"DateTyped", {"/c", "DATE"}, "6-15-2001\n", home / "state", home / "state/qel-dos", "Not a directory"},
		{"TimeGiven", {"/c", "TIME", "9:05"}, "", home / "state", home / "state/qel-dos", "Not a directory"},
		{"StateFileADirectory", {"/c", "DATE", "6-15-2001"}, "", "", home / "state/qel-dos/clock",
		 "Is a directory"},
	};
	for (const Case &c : cases) {
		remove_tree(home / "state");
		if (!c.in_the_way.empty()) {
			write_file(c.in_the_way, "not a directory");
		} else {
			make_dirs(home / "state/qel-dos/clock");
			write_file(home / "state/qel-dos/clock/in the way", "");
		}
		PipedResult result = doscmd(c.arguments, c.input);
		EXPECT_EQ(result.status, 1) << c.name;
		EXPECT_EQ(result.errors,
			  "doscmd: Unable to keep the new setting: " + c.failed_path + ": " + c.reason + "\n")
			<< c.name;
		EXPECT_EQ(result.output.find("Unable"), std::string::npos) << c.name << ": " << result.output;
	}
	remove_tree(home / "state");
	// The dialogue's own texts stay on standard output.
	PipedResult dialogue = doscmd({"/c", "DATE"}, "2-30-2001\n\n");
	EXPECT_NE(dialogue.output.find("Invalid date"), std::string::npos) << dialogue.output;
	EXPECT_EQ(dialogue.errors, "");
}

TEST_F(Doscmd, OtherCommandsAreBadCommands)
{
	for (const std::vector<std::string> &arguments :
	     std::vector<std::vector<std::string>>{{"/c", "DIR"}, {"/c", "DATEX"}, {"/c", "format", "c:"}}) {
		PipedResult result = doscmd(arguments);
		EXPECT_EQ(result.status, 1) << arguments[1];
		EXPECT_EQ(result.output, "Bad command or file name\r\n");
		EXPECT_EQ(result.errors, "");
	}
	// Started without a command: how to start it, on standard error.
	for (const std::vector<std::string> &arguments :
	     std::vector<std::vector<std::string>>{{}, {"/c"}, {"DATE"}, {"/x", "DATE"}}) {
		PipedResult usage = doscmd(arguments);
		EXPECT_EQ(usage.status, 1) << arguments.size();
		EXPECT_EQ(usage.output, "");
		EXPECT_EQ(usage.errors, "Usage: doscmd /c DATE|TIME [value|/T]\n");
	}
}

} // namespace
