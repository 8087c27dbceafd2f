// The DOS clock's host side on Windows: the system time and the local
// calendar (the time zone's rules), and the offset kept per user in
// %LOCALAPPDATA%\qel-dos\clock, since setting the Windows clock needs
// administrator rights. Each read takes the offset afresh; a change is
// written to a new file and moved over the old one in one step. The drive's
// current directory at the end of a run is kept there as cwd.
#include "platform/common/clock.h"
#include "platform/common/clock_state.h"
#include "platform/win32/host.h"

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

// Replaces the state file `name` whole: a new file in the state directory,
// written and flushed, then moved over the old one in one step.
static int keep_state_file(const wchar_t *name, const char *text, size_t length)
{
	wchar_t directory[HOST_PATH_MAX], path[HOST_PATH_MAX], temporary[HOST_PATH_MAX];
	if (!state_path(nullptr, directory, HOST_PATH_MAX) || !state_path(name, path, HOST_PATH_MAX) ||
	    !state_path(name, temporary, HOST_PATH_MAX - 16))
		return -1;
	if (!CreateDirectoryW(directory, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
		return -1;
	_snwprintf(temporary + wcslen(temporary), 16, L".%lu.new", GetCurrentProcessId());
	HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return -1;
	bool written = host_write(reinterpret_cast<HostHandle>(file), text, length) == 0 && FlushFileBuffers(file);
	written = CloseHandle(file) && written;
	if (!written || !SetFileAttributesW(temporary, FILE_ATTRIBUTE_NORMAL) ||
	    !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

// DOS keeps the current directory for the programs that come after; the
// Windows path is kept as the POSIX one is, for whatever starts the program.
void keep_current_directory()
{
	char path[HOST_PATH_MAX];
	DWORD n = GetCurrentDirectoryA(HOST_PATH_MAX, path);
	if (n > 0 && n < HOST_PATH_MAX)
		keep_state_file(L"cwd", path, n);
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

bool host_seconds_of(const LocalTime &local, long long *seconds)
{
	SYSTEMTIME wanted = {};
	wanted.wYear = static_cast<WORD>(local.year);
	wanted.wMonth = static_cast<WORD>(local.month);
	wanted.wDay = static_cast<WORD>(local.day);
	wanted.wHour = static_cast<WORD>(local.hour);
	wanted.wMinute = static_cast<WORD>(local.minute);
	wanted.wSecond = static_cast<WORD>(local.second);
	SYSTEMTIME universal;
	FILETIME file_time;
	if (!TzSpecificLocalTimeToSystemTime(nullptr, &wanted, &universal) || !SystemTimeToFileTime(&universal, &file_time))
		return false;
	long long ticks = static_cast<long long>(file_time.dwHighDateTime) << 32 | file_time.dwLowDateTime;
	*seconds = (ticks - UNIX_EPOCH_TICKS) / TICKS_PER_SECOND;
	return true;
}
