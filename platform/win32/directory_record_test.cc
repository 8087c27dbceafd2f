// The record of the directory a run ends in, on Windows: the file that
// QEL_CWD_FILE names, held from start, its content replaced with the path
// and no line end, or without it `cwd` under %LOCALAPPDATA%\qel-dos; a
// name that is no file on disk gets nothing.
#include "platform/common/start.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace {

std::string current_directory()
{
	char path[MAX_PATH];
	DWORD n = GetCurrentDirectoryA(sizeof path, path);
	return n > 0 && n < sizeof path ? path : "";
}

// The console's code page, the OEM one without a console: the record's.
UINT record_code_page()
{
	UINT code_page = GetConsoleCP();
	return code_page != 0 ? code_page : GetOEMCP();
}

class DirectoryRecord : public ::testing::Test {
protected:
	TempDir local_app_data;
	TempDir work;
	std::string start_directory;
	char saved[MAX_PATH] = "";

	void SetUp() override
	{
		start_directory = current_directory();
		GetEnvironmentVariableA("LOCALAPPDATA", saved, sizeof saved);
		SetEnvironmentVariableA("LOCALAPPDATA", local_app_data.path.c_str());
		make_dirs(work.path + "\\qel\\idx");
	}

	void TearDown() override
	{
		SetCurrentDirectoryA(start_directory.c_str());
		SetEnvironmentVariableA("QEL_CWD_FILE", nullptr);
		fix_directory_record();
		SetEnvironmentVariableA("LOCALAPPDATA", saved[0] != '\0' ? saved : nullptr);
	}

	// A run as the program makes it: the platform starts with QEL_CWD_FILE
	// as given (nullptr: unset), the run ends in `directory`, and its end
	// records it.
	void run_ending_in(const char *record, const std::string &directory)
	{
		SetEnvironmentVariableA("QEL_CWD_FILE", record);
		fix_directory_record();
		ASSERT_TRUE(SetCurrentDirectoryA(directory.c_str())) << directory;
		keep_current_directory();
		SetCurrentDirectoryA(start_directory.c_str());
	}

	std::string state_record() const { return read_file(local_app_data.path + "\\qel-dos\\cwd"); }
};

TEST_F(DirectoryRecord, TheNamedFileGetsThePathWholeWithNoLineEndAndTheStateDirectoryNothing)
{
	const std::string end = work.path + "\\qel\\idx";
	std::string record = work.path + "\\record";
	struct Case {
		const char *before; // nullptr: the file is missing
	} cases[] = {{""}, {nullptr}, {"a longer earlier content that must not be left behind the new path............"}};
	for (const Case &c : cases) {
		DeleteFileA(record.c_str());
		if (c.before != nullptr)
			write_file(record, c.before);
		run_ending_in(record.c_str(), end);
		EXPECT_EQ(read_file(record), end) << (c.before != nullptr ? c.before : "missing");
	}
	EXPECT_EQ(state_record(), "<missing>");
}

// The record is made at start and held until the end without delete
// sharing, so that a launcher sweeping the records of launches no longer
// running leaves this one: it cannot be deleted while the run lasts, and
// can once the run has written it.
TEST_F(DirectoryRecord, TheRecordIsHeldFromStartToEndAgainstDeletion)
{
	const std::string end = work.path + "\\qel\\idx";
	std::string record = work.path + "\\record";
	SetEnvironmentVariableA("QEL_CWD_FILE", record.c_str());
	fix_directory_record();
	EXPECT_EQ(read_file(record), "") << "made at start";
	EXPECT_FALSE(DeleteFileA(record.c_str()));
	EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
	ASSERT_TRUE(SetCurrentDirectoryA(end.c_str()));
	keep_current_directory();
	SetCurrentDirectoryA(start_directory.c_str());
	EXPECT_EQ(read_file(record), end);
	EXPECT_TRUE(DeleteFileA(record.c_str()));
}

TEST_F(DirectoryRecord, UnsetOrEmptyTheRecordIsCwdInTheStateDirectory)
{
	const std::string end = work.path + "\\qel\\idx";
	for (const char *value : {static_cast<const char *>(nullptr), ""}) {
		DeleteFileA((local_app_data.path + "\\qel-dos\\cwd").c_str());
		run_ending_in(value, end);
		EXPECT_EQ(state_record(), end) << (value != nullptr ? "empty" : "unset");
	}
}

// A relative name is taken from the directory current at start, never from
// the data directory the run ends in.
TEST_F(DirectoryRecord, ARelativeNameIsTakenFromTheDirectoryCurrentAtStart)
{
	ASSERT_TRUE(SetCurrentDirectoryA(work.path.c_str()));
	SetEnvironmentVariableA("QEL_CWD_FILE", "record");
	fix_directory_record();
	const std::string end = work.path + "\\qel\\idx";
	ASSERT_TRUE(SetCurrentDirectoryA(end.c_str()));
	keep_current_directory();
	SetCurrentDirectoryA(start_directory.c_str());
	EXPECT_EQ(read_file(work.path + "\\record"), end);
	EXPECT_EQ(read_file(end + "\\record"), "<missing>");
}

// What is no file on disk is left alone, and nothing goes elsewhere instead.
TEST_F(DirectoryRecord, ADirectoryOrADeviceGetsNothing)
{
	const std::string end = work.path + "\\qel\\idx";
	std::string directory = work.path + "\\folder";
	make_dirs(directory);
	for (const std::string &record : {directory, std::string("NUL")}) {
		run_ending_in(record.c_str(), end);
		EXPECT_EQ(state_record(), "<missing>") << record;
	}
	EXPECT_EQ(list_dir(directory).size(), 0u);
}

// A pipe is no file on disk: the run neither writes into it nor waits on it.
TEST_F(DirectoryRecord, APipeGetsNothing)
{
	std::string name = "\\\\.\\pipe\\qel-record-" + std::to_string(GetCurrentProcessId());
	HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
	ASSERT_NE(server, INVALID_HANDLE_VALUE);
	run_ending_in(name.c_str(), work.path + "\\qel\\idx");
	DWORD available = 1;
	BOOL peeked = PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr);
	EXPECT_TRUE(!peeked || available == 0) << available << " bytes written into the pipe";
	CloseHandle(server);
	EXPECT_EQ(state_record(), "<missing>");
}

// The path is in the console's code page, as its shell reads the record;
// one that code page cannot spell is not recorded at all, rather than with
// a guessed character that names another directory.
TEST_F(DirectoryRecord, ThePathIsInTheConsolesCodePageAndOneItCannotSpellIsNotRecorded)
{
	std::wstring base;
	for (char c : work.path)
		base += static_cast<wchar_t>(static_cast<unsigned char>(c));
	std::wstring accented = base + L"\\Caf\u00e9";
	std::wstring foreign = base + L"\\\u4e2d\u6587";
	ASSERT_TRUE(CreateDirectoryW(accented.c_str(), nullptr));
	ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
	std::string record = work.path + "\\record";
	for (const std::wstring &end : {accented, foreign}) {
		write_file(record, "");
		SetEnvironmentVariableA("QEL_CWD_FILE", record.c_str());
		fix_directory_record();
		ASSERT_TRUE(SetCurrentDirectoryW(end.c_str()));
		keep_current_directory();
		SetCurrentDirectoryA(start_directory.c_str());
		std::string bytes = read_file(record);
		wchar_t wide[MAX_PATH];
		int n = MultiByteToWideChar(record_code_page(), 0, bytes.data(), static_cast<int>(bytes.size()), wide, MAX_PATH);
		std::wstring text(wide, n > 0 ? static_cast<size_t>(n) : 0);
		if (end == accented) {
			EXPECT_EQ(text, accented);
		} else {
			EXPECT_EQ(bytes, "") << "a character the code page lacks";
		}
	}
}

} // namespace
