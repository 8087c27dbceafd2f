// Running the command interpreter (INT 21h 4B00h, then 4Dh) on Windows.
// COMSPEC comes from the wide environment, so a path the ANSI code page
// cannot spell is kept; its name is matched without regard to case, as
// Windows keeps environment names (it spells it "ComSpec"), and a relative
// one is taken from the directory current at start. DOS's tail of at most
// 128 bytes stands (command_rules.cc); the interpreter's path and the
// environment go whole, up to Windows' own limits, where DOS had 127
// characters and 8 KiB: what Windows cannot start runs nothing. The
// interpreter is started with CreateProcessW by its exact path, with the
// command line COMSPEC "/c DATE", on the same console, with the program's
// environment, and waited for. Meanwhile the console has its own input mode
// back and Ctrl-C and Ctrl-Break are the interpreter's.
#include "platform/dos.h"
#include "platform/common/command_rules.h"
#include "platform/win32/host.h"

#include <cwchar>
#include <windows.h>

// The longest value an environment variable holds, and the longest path.
enum { LONG_PATH_MAX = 32767 };

// The interpreter's path, fixed at start; empty when COMSPEC was unset, or
// relative to a directory that could not be had.
static wchar_t interpreter_path[LONG_PATH_MAX + 1];

void fix_interpreter_path()
{
	static wchar_t comspec[LONG_PATH_MAX + 1];
	interpreter_path[0] = L'\0';
	DWORD n = GetEnvironmentVariableW(L"COMSPEC", comspec, LONG_PATH_MAX + 1);
	if (n == 0 || n > LONG_PATH_MAX)
		return;
	DWORD full = GetFullPathNameW(comspec, LONG_PATH_MAX + 1, interpreter_path, nullptr);
	if (full == 0 || full > LONG_PATH_MAX)
		interpreter_path[0] = L'\0';
}

int run_command(const char *command)
{
	char tail[TAIL_MAX];
	if (interpreter_path[0] == L'\0' || !make_command_tail(command, tail))
		return -1;

	// The program's path, quoted when it holds a space, then the tail, a
	// DOS text in the OEM code page.
	static wchar_t command_line[LONG_PATH_MAX + 3 + TAIL_MAX];
	const wchar_t *program = interpreter_path;
	bool quote = wcschr(program, L' ') != nullptr;
	size_t length = 0;
	if (quote)
		command_line[length++] = L'"';
	size_t program_length = wcslen(program);
	wmemcpy(command_line + length, program, program_length);
	length += program_length;
	if (quote)
		command_line[length++] = L'"';
	command_line[length++] = L' ';
	if (MultiByteToWideChar(CP_OEMCP, 0, tail, -1, command_line + length, TAIL_MAX) == 0)
		return -1;

	stream_flush(standard_output());
	give_back_keyboard();
	set_child_running(true);

	STARTUPINFOW startup = {};
	startup.cb = sizeof startup;
	PROCESS_INFORMATION process = {};
	int status = -1;
	if (CreateProcessW(program, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
		DWORD exit_code;
		if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
		    GetExitCodeProcess(process.hProcess, &exit_code))
			status = static_cast<int>(exit_code & 0xff);
		CloseHandle(process.hThread);
		CloseHandle(process.hProcess);
	}

	set_child_running(false);
	take_keyboard();
	return status;
}
