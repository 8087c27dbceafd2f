// Running the command interpreter on Windows: COMSPEC through CreateProcess,
// DOS's limits on the tail and the environment, the interpreter's return code.
#include "platform/dos.h"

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

class Command : public ::testing::Test {
protected:
	std::string saved;

	void SetUp() override
	{
		char system_directory[MAX_PATH];
		ASSERT_GT(GetSystemDirectoryA(system_directory, sizeof system_directory), 0u);
		const char *comspec = getenv("COMSPEC");
		saved = comspec != nullptr ? comspec : "";
		set_variable("COMSPEC", std::string(system_directory) + "\\cmd.exe");
	}

	void TearDown() override { set_variable("COMSPEC", saved); }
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
		{"exit 300", 300 % 256},                         // DOS's return code is a byte
		{"if defined QEL_PROBE exit 5", 5},              // the program's environment
		{"exit 3 " + std::string(123 - 7, ' '), 3},      // a tail of 128 bytes
		{"exit 3 " + std::string(124 - 7, ' '), -1},     // one more: DOS runs nothing
	};
	for (const Case &c : cases)
		EXPECT_EQ(run_command(c.command.c_str()), c.status) << c.command.size() << ": " << c.command.substr(0, 30);
	set_variable("QEL_PROBE", "");
}

TEST_F(Command, NoInterpreterRunsWithoutCOMSPECOrWithATooLargeEnvironment)
{
	char system_directory[MAX_PATH];
	GetSystemDirectoryA(system_directory, sizeof system_directory);
	set_variable("COMSPEC", std::string(system_directory) + "\\missing.exe");
	EXPECT_EQ(run_command("exit 7"), -1);
	set_variable("COMSPEC", "");
	EXPECT_EQ(run_command("exit 7"), -1);
	set_variable("COMSPEC", std::string(system_directory) + "\\cmd.exe");
	set_variable("QEL_LARGE", std::string(8200, 'x'));
	EXPECT_EQ(run_command("exit 7"), -1);
	set_variable("QEL_LARGE", "");
	EXPECT_EQ(run_command("exit 7"), 7);
}

} // namespace
