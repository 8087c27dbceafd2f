// The DOS clock's host side on Windows: the system time and the local
// calendar (the time zone's rules), and the offset kept per user in
// %LOCALAPPDATA%\qel-dos\clock, since setting the Windows clock needs
// administrator rights. Each read takes the offset afresh; a change is
// written to a new file and moved over the old one in one step. The drive's
// current directory at the end of a run is kept there as cwd, or in the
// file QEL_CWD_FILE names.
#include "platform/dos.h"
#include "platform/common/clock.h"
#include "platform/common/clock_state.h"
#include "platform/win32/host.h"

#include <cstdio>
#include <cwchar>
#include <windows.h>

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr long long UNIX_EPOCH_TICKS = 116444736000000000LL;
constexpr long long TICKS_PER_SECOND = 10000000LL;

// The state directory (and, with `name`, a file in it) into `out`; false
// when LOCALAPPDATA is unset or the path does not fit.
static bool state_path(const wchar_t *name, wchar_t *out, size_t size)
{
	DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", out, static_cast<DWORD>(size));
	if (n == 0 || n >= size)
		return false;
	int added = _snwprintf(out + n, size - n, name != nullptr ? L"\\qel-dos\\%ls" : L"\\qel-dos", name);
	return added > 0 && static_cast<size_t>(added) < size - n;
}

long long host_clock_offset()
{
	wchar_t path[HOST_PATH_MAX];
	if (!state_path(L"clock", path, HOST_PATH_MAX))
		return 0;
	HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return 0;
	char text[CLOCK_STATE_MAX];
	DWORD length = 0;
	DWORD n;
	while (length < sizeof text && ReadFile(file, text + length, sizeof text - length, &n, nullptr) && n > 0)
		length += n;
	bool is_disk_file = GetFileType(file) == FILE_TYPE_DISK;
	CloseHandle(file);
	return is_disk_file && length < sizeof text ? parse_clock_state(text, length) : 0;
}

// The file the last replacement of a state file failed on ("" when
// LOCALAPPDATA is unset or too long) and the Windows error then.
static wchar_t failed_path[HOST_PATH_MAX];
static DWORD failed_error;

// Notes `path` and the last Windows error as the failure of a replacement; -1.
static int note_failure(const wchar_t *path)
{
	failed_error = GetLastError();
	_snwprintf(failed_path, HOST_PATH_MAX - 1, L"%ls", path);
	return -1;
}

// Replaces the state file `name` whole: a new file in the state directory,
// written and flushed, then moved over the old one in one step.
static int keep_state_file(const wchar_t *name, const char *text, size_t length)
{
	wchar_t directory[HOST_PATH_MAX], path[HOST_PATH_MAX], temporary[HOST_PATH_MAX];
	if (!state_path(nullptr, directory, HOST_PATH_MAX) || !state_path(name, path, HOST_PATH_MAX) ||
	    !state_path(name, temporary, HOST_PATH_MAX - 16)) {
		failed_path[0] = L'\0';
		return -1;
	}
	if (!CreateDirectoryW(directory, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
		return note_failure(directory);
	_snwprintf(temporary + wcslen(temporary), 16, L".%lu.new", GetCurrentProcessId());
	HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return note_failure(path);
	bool written = host_write(reinterpret_cast<HostHandle>(file), text, length) == 0 && FlushFileBuffers(file);
	written = CloseHandle(file) && written;
	if (!written || !SetFileAttributesW(temporary, FILE_ATTRIBUTE_NORMAL) ||
	    !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
		note_failure(path);
		DeleteFileW(temporary);
		return -1;
	}
	return 0;
}

int host_keep_clock_offset(long long offset)
{
	char text[CLOCK_STATE_MAX];
	size_t length = format_clock_state(offset, text);
	return keep_state_file(L"clock", text, length);
}

// `wide` in the console's output code page (the ANSI one without a
// console), as the console shows text, into `out`; a character it lacks
// becomes the code page's default.
static void console_text(const wchar_t *wide, char *out, int size)
{
	UINT code_page = GetConsoleOutputCP();
	int length = WideCharToMultiByte(code_page != 0 ? code_page : CP_ACP, 0, wide, -1, out, size, nullptr, nullptr);
	if (length <= 0)
		out[0] = '\0';
}

// Names the clock's state file and Windows' reason after `text`, or says
// that LOCALAPPDATA gave no folder to hold it.
void report_clock_failure(const char *text)
{
	char line[3 * HOST_PATH_MAX + 512];
	if (failed_path[0] == L'\0') {
		snprintf(line, sizeof line, "%s: LOCALAPPDATA names no folder to keep the clock state in", text);
	} else {
		char path[3 * HOST_PATH_MAX];
		console_text(failed_path, path, sizeof path);
		wchar_t wide_reason[256];
		DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, failed_error, 0,
					 wide_reason, 256, nullptr);
		while (n > 0 && (wide_reason[n - 1] == L'\r' || wide_reason[n - 1] == L'\n' || wide_reason[n - 1] == L' ' ||
				 wide_reason[n - 1] == L'.'))
			n--;
		if (n == 0)
			n = static_cast<DWORD>(_snwprintf(wide_reason, 255, L"error %lu", failed_error));
		wide_reason[n] = L'\0';
		char reason[768];
		console_text(wide_reason, reason, sizeof reason);
		snprintf(line, sizeof line, "%s: %s: %s", text, path, reason);
	}
	report_failure(line);
}

// The record named by QEL_CWD_FILE, opened at start (a relative name is
// then taken from the directory current at start) and held until the run
// ends, without delete sharing: a launcher that removes the records of
// launches no longer running cannot take one still in use. It is opened
// without following a reparse point, made when missing (in the folder's
// default access), and kept only when it is a file on disk: a device, a
// pipe (a busy one fails at once rather than being waited on) or a
// directory gets nothing. INVALID_HANDLE_VALUE when the variable is unset
// or empty (the record is then `cwd` in the state directory), or when it
// names nothing that can be had (nothing is recorded).
static HANDLE record_file = INVALID_HANDLE_VALUE;
static bool record_named;

void fix_directory_record()
{
	if (record_file != INVALID_HANDLE_VALUE)
		CloseHandle(record_file);
	record_file = INVALID_HANDLE_VALUE;
	wchar_t name[HOST_PATH_MAX];
	DWORD n = GetEnvironmentVariableW(L"QEL_CWD_FILE", name, HOST_PATH_MAX);
	record_named = n > 0;
	if (!record_named || n >= HOST_PATH_MAX)
		return;
	HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
				  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return;
	BY_HANDLE_FILE_INFORMATION info;
	const DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
	if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
	    (info.dwFileAttributes & not_a_file) == 0)
		record_file = file;
	else
		CloseHandle(file);
}

// The drive's current directory into `out`, in the console's code page (the
// OEM one without a console), as the shell of that console reads it back;
// its length, or 0 when it does not fit or holds a character that code page
// lacks, since a path with a guessed character would name another directory.
static size_t current_directory_text(char *out, size_t size)
{
	wchar_t wide[HOST_PATH_MAX];
	DWORD n = GetCurrentDirectoryW(HOST_PATH_MAX, wide);
	if (n == 0 || n >= HOST_PATH_MAX)
		return 0;
	UINT code_page = GetConsoleCP();
	if (code_page == 0)
		code_page = GetOEMCP();
	BOOL used_default = FALSE;
	bool utf8 = code_page == CP_UTF8;
	int length = WideCharToMultiByte(code_page, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide,
					 static_cast<int>(n), out, static_cast<int>(size), nullptr,
					 utf8 ? nullptr : &used_default);
	return length > 0 && !used_default ? static_cast<size_t>(length) : 0;
}

// Replaces the content of the record held since start with `text`, no
// line end, and lets it go. It lives for one call, so it is not flushed.
static void write_directory_record(const char *text, size_t length)
{
	if (record_file == INVALID_HANDLE_VALUE)
		return;
	if (SetFilePointer(record_file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(record_file))
		host_write(reinterpret_cast<HostHandle>(record_file), text, length);
	CloseHandle(record_file);
	record_file = INVALID_HANDLE_VALUE;
}

// DOS keeps the current directory for the programs that come after; a
// process cannot move the console's shell, so the launcher changes into the
// one recorded here.
void keep_current_directory()
{
	char path[HOST_PATH_MAX];
	size_t length = current_directory_text(path, sizeof path);
	if (length == 0)
		return;
	if (record_named)
		write_directory_record(path, length);
	else
		keep_state_file(L"cwd", path, length);
}

void time_of_file_time(unsigned long long ticks, long long *seconds, int *hundredths)
{
	long long since_1970 = static_cast<long long>(ticks) - UNIX_EPOCH_TICKS;
	*seconds = since_1970 / TICKS_PER_SECOND;
	*hundredths = static_cast<int>(since_1970 % TICKS_PER_SECOND / (TICKS_PER_SECOND / 100));
}

void host_now(long long *seconds, int *hundredths)
{
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	time_of_file_time(static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime, seconds, hundredths);
}

bool host_local_time(long long seconds, LocalTime *out)
{
	if (seconds < -UNIX_EPOCH_TICKS / TICKS_PER_SECOND)
		return false;
	unsigned long long ticks = static_cast<unsigned long long>(seconds * TICKS_PER_SECOND + UNIX_EPOCH_TICKS);
	FILETIME file_time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
	SYSTEMTIME universal, local;
	if (!FileTimeToSystemTime(&file_time, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
		return false;
	*out = LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wDayOfWeek};
	return true;
}
