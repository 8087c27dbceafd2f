// The directory a run ends in, recorded for the shell integration in the
// file QEL_CWD_FILE names, else as `cwd` in the state directory: which
// directory, who records it, how the file is written, and a record that
// cannot be written.
#include "tests/e2e/e2e.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Data directories present on the drive and the directory the run must end in.
struct EndCase {
	const char *name;
	std::vector<std::string> directories;
	const char *ends_in; // relative to the drive; "" is the directory the run started in
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

class CurrentDirectoryRun : public EndToEnd {
protected:
	std::string record() const { return read_file(home / "state/qel-dos/cwd"); }
};

class CurrentDirectoryEnd : public CurrentDirectoryRun, public ::testing::WithParamInterface<EndCase> {};

const EndCase end_cases[] = {
	{"AllDataDirectories", {"qel/dm", "qel/mail", "qel/idx"}, "qel/idx"},
	{"IndexDirectoryMissing", {"qel/dm", "qel/mail"}, "qel/mail"},
	{"OnlyDocuments", {"qel/dm"}, "qel/dm"},
	{"NoDataDirectories", {}, ""},
};

TEST_P(CurrentDirectoryEnd, TheRecordIsTheHostPathOfTheLastDirectoryEntered)
{
	const EndCase &c = GetParam();
	for (const std::string &dir : c.directories)
		make_dirs(drive / dir);
	make_dirs(drive / "start here");
	PipedResult result = run_without_terminal("", "", drive / "start here");
	EXPECT_EQ(result.status, 0) << result.output;
	EXPECT_EQ(record(), std::string(c.ends_in).empty() ? drive / "start here" : drive / c.ends_in);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentDirectoryEnd, ::testing::ValuesIn(end_cases),
			 [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(CurrentDirectoryRun, ANewRunReplacesTheRecordWhole)
{
	make_dirs(home / "state/qel-dos");
	write_file(home / "state/qel-dos/cwd", "/an/old/record/far/longer/than/the/new/one/is/going/to/be/ever");
	make_dirs(drive / "qel/idx");
	EXPECT_EQ(run_without_terminal().status, 0);
	EXPECT_EQ(record(), drive / "qel/idx");
	EXPECT_EQ(list_dir(home / "state/qel-dos"), std::vector<std::string>{"cwd"});
}

TEST_F(CurrentDirectoryRun, DoscmdRunAloneLeavesTheRecordAlone)
{
	make_dirs(home / "state/qel-dos");
	write_file(home / "state/qel-dos/cwd", "/srv/drive/qel/idx");
	RunOptions options;
	options.program = DOSCMD_PATH;
	options.arguments = {"/c", "DATE", "/T"};
	options.environment = environment();
	options.directory = home.path;
	EXPECT_EQ(run_piped(options, "").status, 0);
	EXPECT_EQ(record(), "/srv/drive/qel/idx");
}

TEST_F(CurrentDirectoryRun, AnUnwritableStateDirectoryIsNotReported)
{
	make_dirs(drive / "qel/idx");
	PipedResult normal = run_without_terminal();
	write_file(home / "blocked", "a file where the state directory should be");
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = environment("");
	for (std::string &variable : options.environment)
		if (variable.rfind("XDG_STATE_HOME=", 0) == 0)
			variable = "XDG_STATE_HOME=" + (home / "blocked");
	options.directory = drive.path;
	PipedResult blocked = run_piped(options, "");
	EXPECT_EQ(blocked.status, 0);
	EXPECT_EQ(blocked.output.size(), normal.output.size()) << blocked.output;
	EXPECT_EQ(read_file(home / "blocked"), "a file where the state directory should be");
}

// Runs of qelstart with QEL_CWD_FILE set, ending in the drive's qel/idx.
class CallRecord : public CurrentDirectoryRun {
protected:
	// A run's output with its digits masked: the date and time it shows
	// differ between two runs that cross a second.
	static std::string without_clock(std::string output)
	{
		for (char &c : output)
			if (c >= '0' && c <= '9')
				c = '#';
		return output;
	}

	void SetUp() override { make_dirs(drive / "qel/idx"); }

	// Runs qelstart from `directory` (the drive's root when empty) without a
	// terminal, with QEL_CWD_FILE set to `record` and the variables `more`.
	PipedResult run_recording_in(const std::string &record, const std::string &directory = "",
				     const std::vector<std::string> &more = {})
	{
		RunOptions options;
		options.program = QELSTART_PATH;
		options.environment = environment("");
		options.environment.push_back("QEL_CWD_FILE=" + record);
		options.environment.insert(options.environment.end(), more.begin(), more.end());
		options.directory = directory.empty() ? drive.path : directory;
		return run_piped(options, "", 10000);
	}
};

// The record gets exactly the path, no line end, in place of the state
// directory's; a missing one is made, readable by its owner only.
TEST_F(CallRecord, GetsThePathInsteadOfTheStateDirectory)
{
	std::string file = home / "record";
	PipedResult result = run_recording_in(file);
	EXPECT_EQ(result.status, 0) << result.output;
	EXPECT_EQ(read_file(file), drive / "qel/idx");
	struct stat st;
	ASSERT_EQ(lstat(file.c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(record(), "<missing>") << "the state directory's record is left alone";
}

// A file with something in it, such as an earlier record far longer, is
// truncated and written, the same file: the one the shell made for the call.
TEST_F(CallRecord, ReplacesWhatTheFileHeldWhole)
{
	std::string file = home / "record";
	write_file(file, std::string(5000, 'x') + "\n");
	chmod(file.c_str(), 0640);
	struct stat before, after;
	ASSERT_EQ(stat(file.c_str(), &before), 0);
	EXPECT_EQ(run_recording_in(file).status, 0);
	EXPECT_EQ(read_file(file), drive / "qel/idx");
	ASSERT_EQ(stat(file.c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	EXPECT_EQ(list_dir(home.path), std::vector<std::string>{"record"}) << "nothing is left beside it";
}

// A symbolic link at the name is refused, never followed, whether its
// target exists or not; so is a directory. Nothing is reported.
TEST_F(CallRecord, SymbolicLinkOrDirectoryAtTheNameIsRefused)
{
	write_file(home / "precious", "kept");
	ASSERT_EQ(symlink((home / "precious").c_str(), (home / "link").c_str()), 0);
	ASSERT_EQ(symlink((home / "nowhere").c_str(), (home / "dangling").c_str()), 0);
	make_dirs(home / "directory");
	PipedResult normal = run_recording_in(home / "record");
	for (const char *name : {"link", "dangling", "directory"}) {
		PipedResult result = run_recording_in(home / name);
		EXPECT_EQ(result.status, 0) << name;
		EXPECT_EQ(without_clock(result.output), without_clock(normal.output)) << name;
	}
	EXPECT_EQ(read_file(home / "precious"), "kept");
	EXPECT_EQ(read_file(home / "nowhere"), "<missing>");
	struct stat st;
	ASSERT_EQ(lstat((home / "link").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(list_dir(home / "directory"), std::vector<std::string>{});
}

// A FIFO at the name never holds the run, with or without a reader, and
// gets nothing.
TEST_F(CallRecord, FifoAtTheNameNeitherHoldsTheRunNorGetsThePath)
{
	std::string fifo = home / "fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	PipedResult alone = run_recording_in(fifo);
	EXPECT_EQ(alone.status, 0) << "a FIFO without a reader must not block the run";
	int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	PipedResult read_from = run_recording_in(fifo);
	EXPECT_EQ(read_from.status, 0) << "a FIFO with a reader must not block the run";
	char byte;
	EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing is written to a FIFO";
	close(reader);
	struct stat st;
	ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A relative QEL_CWD_FILE is taken from the directory current at start, so
// the record never lands in the data directory the run ends in.
TEST_F(CallRecord, RelativeNameIsTakenFromTheDirectoryCurrentAtStart)
{
	make_dirs(drive / "start here");
	EXPECT_EQ(run_recording_in("record", drive / "start here").status, 0);
	EXPECT_EQ(read_file(drive / "start here/record"), drive / "qel/idx");
	EXPECT_EQ(read_file(drive / "qel/idx/record"), "<missing>");
}

// An empty QEL_CWD_FILE is as good as none: the state directory's record.
TEST_F(CallRecord, EmptyValueMeansTheStateDirectory)
{
	EXPECT_EQ(run_recording_in("").status, 0);
	EXPECT_EQ(record(), drive / "qel/idx");
}

// A record that cannot be written is not reported and leaves the status 0.
TEST_F(CallRecord, RecordThatCannotBeWrittenIsNotReported)
{
	PipedResult normal = run_recording_in(home / "record");
	PipedResult result = run_recording_in(home / "no such directory/record");
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(without_clock(result.output), without_clock(normal.output));
	EXPECT_EQ(read_file(home / "no such directory"), "<missing>");
	EXPECT_EQ(record(), "<missing>");
}

// The record lives for one call: it is never synced, while the state
// directory's record is (the sync log shows every file synced).
TEST_F(CallRecord, IsNotSynced)
{
	std::string log = home / "synced";
	std::vector<std::string> shim = {std::string("LD_PRELOAD=") + FAULT_SHIM_PATH,
					 "ASAN_OPTIONS=verify_asan_link_order=0", "QEL_FAULT_SYNC_LOG=" + log};
	EXPECT_EQ(run_recording_in(home / "record", "", shim).status, 0);
	EXPECT_EQ(read_file(home / "record"), drive / "qel/idx");
	EXPECT_EQ(read_file(log).find(home / "record"), std::string::npos) << read_file(log);
	EXPECT_EQ(run_recording_in("", "", shim).status, 0);
	EXPECT_NE(read_file(log).find(home / "state/qel-dos/"), std::string::npos) << read_file(log);
}

// doscmd records nothing, even when asked to.
TEST_F(CallRecord, DoscmdWritesNothingThere)
{
	write_file(home / "record", "");
	RunOptions options;
	options.program = DOSCMD_PATH;
	options.arguments = {"/c", "DATE", "/T"};
	options.environment = environment();
	options.environment.push_back("QEL_CWD_FILE=" + (home / "record"));
	options.directory = drive / "qel/idx";
	EXPECT_EQ(run_piped(options, "").status, 0);
	EXPECT_EQ(read_file(home / "record"), "");
	options.environment.back() = "QEL_CWD_FILE=" + (home / "other");
	EXPECT_EQ(run_piped(options, "").status, 0);
	EXPECT_EQ(read_file(home / "other"), "<missing>");
}

// A run that a signal ends records nothing: the file the shell made for the
// call stays empty, so the shell stays where it was.
TEST_F(CallRecord, RunEndedByASignalRecordsNothing)
{
	write_file(home / "record", "");
	RunOptions options;
	options.environment = environment();
	options.environment.push_back("QEL_CWD_FILE=" + (home / "record"));
	start(options);
	wait_for_panel();
	kill(run->pid, SIGTERM);
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGTERM);
	EXPECT_EQ(read_file(home / "record"), "");
	EXPECT_EQ(record(), "<missing>");
}

} // namespace
