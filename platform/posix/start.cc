// main(): starts the POSIX stand-in for DOS, then hands over to the program.
#include "platform/dos.h"
#include "platform/posix/host.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

// Before the program runs: the standard handles are open, a closed pipe and
// a file size limit give failed writes rather than a killed process,
// standard output is set up, the drive root and the interpreter's path are
// absolute, the console is measured and, for a program that reads keys, the
// keyboard is in DOS keyboard mode.
int main(int argc, char **argv)
{
	open_standard_handles();
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
	start_standard_streams();
	fix_drive_root();
	fix_interpreter_path();
	start_console();
	start_keyboard(keyboard_use == READS_KEYS);
	terminate(dos_main(argc, argv));
}

// Records the host path of the drive's current directory as `cwd` in the
// state directory. DOS keeps the current directory for the programs that
// come after; a host process cannot move its parent shell, so the shell
// integration changes into this one. Nothing is said when it cannot be kept.
static void keep_current_directory()
{
	char path[4096];
	if (getcwd(path, sizeof path) != nullptr)
		keep_state_file("cwd", path, strlen(path));
}

// Ends the run: what standard output still holds goes out, the terminal gets
// its mode back, the current directory is recorded, and no exit handler runs.
void terminate(int status)
{
	stream_flush(standard_output());
	give_back_keyboard();
	if (records_current_directory)
		keep_current_directory();
	_exit(status);
}
