// Running the command interpreter on Windows: COMSPEC through CreateProcess,
// DOS's limit on the tail, the interpreter's path and the environment taken
// whole, and the interpreter's return code.
#include "platform/dos.h"
#include "platform/win32/host.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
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

TEST_F(Command, NoInterpreterRunsWithoutCOMSPECOrWhereItNamesNothing)
{
	start_with_comspec(system_directory() + "\\missing.exe");
	EXPECT_EQ(run_command("exit 7"), -1);
	start_with_comspec("");
	EXPECT_EQ(run_command("exit 7"), -1);
	start_with_comspec(system_directory() + "\\cmd.exe");
	EXPECT_EQ(run_command("exit 7"), 7);
}

// The environment goes to the interpreter however large: DOS's copy had
// to stay under 8 KiB, Windows has no such limit. (Wine's cmd.exe cannot
// expand a variable this large, so the child shows only that a small one
// beside it came through.)
TEST_F(Command, TheEnvironmentIsPassedBeyondDosEightKilobytes)
{
	set_variable("QEL_PROBE", "1");
	for (size_t size : {8200u, 30000u}) {
		set_variable("QEL_LARGE", std::string(size, 'x'));
		EXPECT_EQ(run_command("exit 7"), 7) << size;
		EXPECT_EQ(run_command("if defined QEL_PROBE exit 5"), 5) << size;
	}
	set_variable("QEL_LARGE", "");
	set_variable("QEL_PROBE", "");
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
	SetCurrentDirectoryA(start_directory.c_str()); // so that `elsewhere` can go
}

// The interpreter's path is taken whole, up to Windows' own limit, where
// DOS passed 127 characters: a copy of cmd.exe at 127, 128 and 259
// characters (MAX_PATH with its NUL) runs.
TEST_F(Command, AnInterpreterPathIsTakenWholeBeyondDosOneHundredTwentySevenCharacters)
{
	TempDir root;
	for (size_t length : {127u, 128u, 259u}) {
		std::string directory = root.path + "\\" + std::to_string(length);
		std::string name = "\\cmd.exe";
		size_t padding = length - directory.size() - name.size();
		size_t in_directory = std::min<size_t>(padding, 200 - directory.size());
		directory += std::string(in_directory, 'd');
		name = "\\" + std::string(padding - in_directory, 'c') + "cmd.exe";
		ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr)) << directory;
		std::string copy = directory + name;
		ASSERT_EQ(copy.size(), length);
		ASSERT_TRUE(CopyFileA((system_directory() + "\\cmd.exe").c_str(), copy.c_str(), FALSE)) << copy;
		start_with_comspec(copy);
		EXPECT_EQ(run_command("exit 6"), 6) << length;
	}
}

// COMSPEC is read as Windows keeps it, in UTF-16: an interpreter under
// folders the ANSI code page cannot spell (code page 1252 has none of
// these letters) still runs.
TEST_F(Command, AnInterpreterUnderAFolderTheAnsiCodePageCannotSpellRuns)
{
	TempDir root;
	// Removed here: the narrow calls that remove a TempDir cannot name them.
	struct WideTree {
		std::vector<std::wstring> paths;
		~WideTree()
		{
			for (auto path = paths.rbegin(); path != paths.rend(); path++)
				if (!DeleteFileW(path->c_str()))
					RemoveDirectoryW(path->c_str());
		}
	} made;
	std::wstring path(root.path.begin(), root.path.end());
	for (const wchar_t *folder : {L"\\\u0141\u00f3d\u017a", L"\\\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b",
				      L"\\\u6587\u6863"}) {
		path += folder;
		ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
		made.paths.push_back(path);
	}
	path += L"\\cmd.exe";
	std::string cmd = system_directory() + "\\cmd.exe";
	ASSERT_TRUE(CopyFileW(std::wstring(cmd.begin(), cmd.end()).c_str(), path.c_str(), FALSE));
	made.paths.push_back(path);
	_wputenv((L"COMSPEC=" + path).c_str()); // the C runtime's copies and the process's
	fix_interpreter_path();
	EXPECT_EQ(run_command("exit 6"), 6);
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
