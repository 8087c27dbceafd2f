// doscmd on its own: the DATE and TIME dialogues, values given on the
// command line, the clock state that outlasts a run, and bad commands.
#include "tests/e2e/e2e.h"

#include <sys/stat.h>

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

TEST_F(Doscmd, CorruptStateFileMeansTheHostClock)
{
	std::string host = shown_date();
	make_dirs(home / "state/qel-dos");
	write_file(home / "state/qel-dos/clock", "offset banana\n");
	EXPECT_EQ(shown_date(), host);
}

TEST_F(Doscmd, UnwritableStateDirectoryFailsWithAClearMessage)
{
	write_file(home / "state", "not a directory");
	PipedResult result = doscmd({"/c", "DATE"}, "6-15-2001\n");
	EXPECT_EQ(result.status, 1);
	EXPECT_NE(result.output.find("clock state cannot be written"), std::string::npos) << result.output;
}

TEST_F(Doscmd, OtherCommandsAreBadCommands)
{
	for (const std::vector<std::string> &arguments :
	     std::vector<std::vector<std::string>>{{"/c", "DIR"}, {"/c", "DATEX"}, {"/c", "format", "c:"}}) {
		PipedResult result = doscmd(arguments);
		EXPECT_EQ(result.status, 1) << arguments[1];
		EXPECT_EQ(result.output, "Bad command or file name\r\n");
	}
	EXPECT_EQ(doscmd({}).status, 1);
}

} // namespace
