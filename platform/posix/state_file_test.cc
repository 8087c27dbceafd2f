// State files of the emulated machine (the clock, the current directory):
// where they live and how they are replaced.
#include "platform/posix/host.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// One environment and where the state directory must be for it.
struct StateHomeCase {
	const char *name;
	const char *xdg_state_home; // nullptr: unset; "@" stands for the temporary directory
	const char *home;
	const char *expected;
};

void PrintTo(const StateHomeCase &c, std::ostream *out) { *out << c.name; }

// "@" at the start of `value` stands for `root`.
std::string expand(const char *value, const std::string &root)
{
	std::string text = value;
	return text.rfind('@', 0) == 0 ? root + text.substr(1) : text;
}

class StateDirectory : public ::testing::TestWithParam<StateHomeCase> {
protected:
	TempDir root;
	std::string saved_home = getenv("HOME") != nullptr ? getenv("HOME") : "";

	void TearDown() override
	{
		unsetenv("XDG_STATE_HOME");
		setenv("HOME", saved_home.c_str(), 1);
	}
};

const StateHomeCase state_home_cases[] = {
	{"XdgStateHomeFirst", "@/xdg", "@/home", "@/xdg/qel-dos"},
	{"HomeWithoutXdg", nullptr, "@/home", "@/home/.local/state/qel-dos"},
	{"EmptyXdgFallsBackToHome", "", "@/home", "@/home/.local/state/qel-dos"},
	{"RelativeXdgIsIgnored", "state", "@/home", "@/home/.local/state/qel-dos"},
};

TEST_P(StateDirectory, FollowsTheEnvironment)
{
	const StateHomeCase &c = GetParam();
	if (c.xdg_state_home != nullptr)
		setenv("XDG_STATE_HOME", expand(c.xdg_state_home, root.path).c_str(), 1);
	else
		unsetenv("XDG_STATE_HOME");
	setenv("HOME", expand(c.home, root.path).c_str(), 1);
	char directory[4096];
	ASSERT_TRUE(state_directory(directory, sizeof directory));
	EXPECT_EQ(directory, expand(c.expected, root.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, StateDirectory, ::testing::ValuesIn(state_home_cases),
			 [](const ::testing::TestParamInfo<StateHomeCase> &info) { return std::string(info.param.name); });

class StateFile : public ::testing::Test {
protected:
	TempDir root;

	void SetUp() override { setenv("XDG_STATE_HOME", (root / "xdg").c_str(), 1); }
	void TearDown() override { unsetenv("XDG_STATE_HOME"); }
};

TEST_F(StateFile, IsMadeWithItsDirectoriesAndHoldsExactlyTheBytes)
{
	const std::string path = "/srv/dos drive/qel/idx\n";
	ASSERT_EQ(keep_state_file("cwd", path.data(), path.size()), 0);
	EXPECT_EQ(read_file(root / "xdg/qel-dos/cwd"), path);
}

TEST_F(StateFile, ReplacesALongerOldFileWholeAndLeavesNoTemporary)
{
	const std::string longer = "/a/much/longer/directory/than/the/next/one";
	ASSERT_EQ(keep_state_file("cwd", longer.data(), longer.size()), 0);
	ASSERT_EQ(keep_state_file("cwd", "/b", 2), 0);
	EXPECT_EQ(read_file(root / "xdg/qel-dos/cwd"), "/b");
	EXPECT_EQ(list_dir(root / "xdg/qel-dos"), std::vector<std::string>{"cwd"});
}

TEST_F(StateFile, IsReadableByItsOwnerOnlyAndReadsBackWhole)
{
	ASSERT_EQ(keep_state_file("clock", "offset 42\n", 10), 0);
	struct stat st;
	ASSERT_EQ(stat((root / "xdg/qel-dos/clock").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	char text[16];
	ASSERT_EQ(read_state_file("clock", text, sizeof text), 10);
	EXPECT_EQ(std::string(text, 10), "offset 42\n");
	// A file that fills the buffer is no state file of its own making.
	EXPECT_EQ(read_state_file("clock", text, 10), -1);
	EXPECT_EQ(read_state_file("missing", text, sizeof text), -1);
}

// A failure names the file it met and keeps the host's reason for it.
TEST_F(StateFile, FailsWithoutLeavingAnythingWhereTheDirectoryCannotBeMade)
{
	write_file(root / "xdg", "a file where the state home should be");
	EXPECT_EQ(keep_state_file("cwd", "/b", 2), -1);
	EXPECT_EQ(read_file(root / "xdg"), "a file where the state home should be");
	int error = 0;
	EXPECT_EQ(std::string(failed_state_file(&error)), root / "xdg/qel-dos");
	EXPECT_EQ(error, ENOTDIR);
}

TEST_F(StateFile, FailureInTheStateDirectoryNamesTheFile)
{
	make_dirs(root / "xdg/qel-dos/clock");
	write_file(root / "xdg/qel-dos/clock/in the way", "");
	EXPECT_EQ(keep_state_file("clock", "offset 1\n", 9), -1);
	int error = 0;
	EXPECT_EQ(std::string(failed_state_file(&error)), root / "xdg/qel-dos/clock");
	EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << strerror(error);
	EXPECT_EQ(list_dir(root / "xdg/qel-dos"), std::vector<std::string>{"clock"});
}

} // namespace
