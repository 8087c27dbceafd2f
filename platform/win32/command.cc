// Running the command interpreter (INT 21h 4B00h, then 4Dh) on Windows. The
// DOS rules (command_rules.cc) stand; COMSPEC's name is matched without
// regard to case, as Windows keeps environment names (it spells it
// "ComSpec"); a relative one is taken from the directory current at start.
// The interpreter is started with CreateProcess by its exact path, with the
// command line COMSPEC "/c DATE", on the same console, with
// the program's environment, and waited for. Meanwhile the console has its
// own input mode back and Ctrl-C and Ctrl-Break are the interpreter's.
#include "platform/dos.h"
#include "platform/common/command_rules.h"
#include "platform/win32/host.h"

#include <cstdlib>
#include <cstring>
#include <windows.h>

enum { COMMAND_LINE_MAX = MAX_PATH + 3 + TAIL_MAX };

// The interpreter's path, fixed at start; empty when COMSPEC was unset, too
// long, or relative to a directory that could not be had.
static char interpreter_path[MAX_PATH];

void fix_interpreter_path()
{
	const char *comspec = find_comspec(_environ, true);
	if (comspec == nullptr || comspec[0] == '\0' || strlen(comspec) > PROGRAM_PATH_MAX)
		return;
	DWORD n = GetFullPathNameA(comspec, sizeof interpreter_path, interpreter_path, nullptr);
	if (n == 0 || n >= sizeof interpreter_path)
		interpreter_path[0] = '\0';
}

int run_command(const char *command)
{
	const char *comspec = find_comspec(_environ, true);
	if (comspec == nullptr || interpreter_path[0] == '\0')
		return -1;
	char tail[TAIL_MAX];
	if (!prepare_command(comspec, command, _environ, tail))
		return -1;
	const char *program = interpreter_path;

	// The program's path, quoted when it holds a space, then the tail.
	char command_line[COMMAND_LINE_MAX + 1];
	bool quote = strchr(program, ' ') != nullptr;
	size_t length = 0;
	if (quote)
		command_line[length++] = '"';
	size_t program_length = strlen(program);
	memcpy(command_line + length, program, program_length);
	length += program_length;
	if (quote)
		command_line[length++] = '"';
	command_line[length++] = ' ';
	strcpy(command_line + length, tail);

	stream_flush(standard_output());
	give_back_keyboard();
	set_child_running(true);

	STARTUPINFOA startup = {};
	startup.cb = sizeof startup;
	PROCESS_INFORMATION process = {};
	int status = -1;
	if (CreateProcessA(program, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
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
