// The directory a run ends in, recorded as `cwd` in the state directory for
// the shell integration: which directory, who records it, and a record that
// cannot be written.
#include "tests/e2e/e2e.h"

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

} // namespace
