// Running the command interpreter on Windows: COMSPEC through CreateProcess,
// DOS's limits on the interpreter's path, the tail and the environment, and
// the interpreter's return code.
#include "platform/dos.h"
#include "platform/win32/host.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

// Sets `name` in both the C runtime's environment and the process's.
void set_variable(const std::string &name, const std::string &value)
{
	std::string entry = name + "=" + value;
	_putenv(entry.c_str());
	SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

// The directory of this test program, where the build puts doscmd.exe too.
std::string program_directory()
{
	char path[MAX_PATH];
	DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
	std::string directory = n > 0 && n < sizeof path ? path : "";
	return directory.substr(0, directory.find_last_of('\\'));
}

std::string system_directory()
{
	char path[MAX_PATH];
	UINT n = GetSystemDirectoryA(path, sizeof path);
	return n > 0 && n < sizeof path ? path : "";
}

// COMSPEC as a user would set it before starting the program: the path is
// fixed when the platform starts.
void start_with_comspec(const std::string &comspec)
{
	set_variable("COMSPEC", comspec);
	fix_interpreter_path();
}

class Command : public ::testing::Test {
protected:
	std::string saved;
	std::string start_directory;

	void SetUp() override
	{
		const char *comspec = getenv("COMSPEC");
		saved = comspec != nullptr ? comspec : "";
		char directory[MAX_PATH];
		GetCurrentDirectoryA(sizeof directory, directory);
		start_directory = directory;
		start_with_comspec(system_directory() + "\\cmd.exe");
	}

	void TearDown() override
	{
		SetCurrentDirectoryA(start_directory.c_str());
		start_with_comspec(saved);
	}
};

TEST_F(Command, TheInterpretersReturnCodeComesBack)
{
	set_variable("QEL_PROBE", "1");
	struct Case {
		std::string command;
		int status;
	} cases[] = {
		{"exit 7", 7},
		{"exit 0", 0},
		{"exit 300", 300 % 256},                     // DOS's return code is a byte
		{"if defined QEL_PROBE exit 5", 5},          // the program's environment
		{"exit 3 " + std::string(123 - 7, ' '), 3},  // a tail of 128 bytes
		{"exit 3 " + std::string(124 - 7, ' '), -1}, // one more: DOS runs nothing
	};
	for (const Case &c : cases)
		EXPECT_EQ(run_command(c.command.c_str()), c.status) << c.command.size() << ": " << c.command.substr(0, 30);
	set_variable("QEL_PROBE", "");
}

TEST_F(Command, NoInterpreterRunsWithoutCOMSPECOrWithATooLargeEnvironment)
{
	start_with_comspec(system_directory() + "\\missing.exe");
	EXPECT_EQ(run_command("exit 7"), -1);
	start_with_comspec("");
	EXPECT_EQ(run_command("exit 7"), -1);
	start_with_comspec(system_directory() + "\\cmd.exe");
	set_variable("QEL_LARGE", std::string(8200, 'x'));
	EXPECT_EQ(run_command("exit 7"), -1);
	set_variable("QEL_LARGE", "");
	EXPECT_EQ(run_command("exit 7"), 7);
}

// A relative COMSPEC names the interpreter from the directory current at
// start, not from the data directory current when the command runs.
TEST_F(Command, ARelativeComspecIsTakenFromTheDirectoryCurrentAtStart)
{
	ASSERT_TRUE(SetCurrentDirectoryA(system_directory().c_str()));
	start_with_comspec("cmd.exe");
	TempDir elsewhere;
	ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.path.c_str()));
	EXPECT_EQ(run_command("exit 4"), 4);
}

// DOS passes at most 127 characters of the interpreter's path: a longer one
// runs nothing rather than a cut one.
TEST_F(Command, AnInterpreterPathOverOneHundredTwentySevenCharactersRunsNothing)
{
	TempDir root;
	for (size_t length : {127u, 128u}) {
		std::string directory = root.path + "\\";
		std::string name = "\\cmd.exe";
		ASSERT_LT(directory.size() + name.size(), length);
		directory += std::string(length - directory.size() - name.size(), 'd');
		ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr)) << directory;
		std::string copy = directory + name;
		ASSERT_EQ(copy.size(), length);
		ASSERT_TRUE(CopyFileA((system_directory() + "\\cmd.exe").c_str(), copy.c_str(), FALSE));
		start_with_comspec(copy);
		EXPECT_EQ(run_command("exit 6"), length <= 127 ? 6 : -1) << length;
	}
}

// A COMSPEC under "Program Files" is quoted on the command line: the
// interpreter's own arguments are "/c" and the command, not the words of its
// path. doscmd.exe tells them apart: its /T shows the date with status 0,
// while a first argument that is not /c gives its usage and status 1.
TEST_F(Command, AnInterpreterPathWithSpacesIsOneArgumentOfItsCommandLine)
{
	TempDir root;
	std::string directory = root.path + "\\Program Files";
	ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
	directory += "\\qel start";
	ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
	std::string copy = directory + "\\doscmd.exe";
	ASSERT_TRUE(CopyFileA((program_directory() + "\\doscmd.exe").c_str(), copy.c_str(), FALSE))
		<< program_directory();
	start_with_comspec(copy);
	EXPECT_EQ(run_command("DATE /T"), 0);
	EXPECT_EQ(run_command("TIME /T"), 0);
	EXPECT_EQ(run_command("VER"), 1) << "doscmd.exe ran, and took VER as its command";
}

} // namespace
