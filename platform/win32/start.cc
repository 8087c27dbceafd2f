// main(): starts the Win32 stand-in for DOS, then hands over to the program.
#include "platform/dos.h"
#include "platform/win32/host.h"

#include <windows.h>

// Before the program runs: standard output is set up, the drive root is
// absolute, the console is measured and, for a program that reads keys, the
// console input is in key-read mode.
int main(int argc, char **argv)
{
	start_standard_streams();
	fix_drive_root();
	start_console();
	start_keyboard(keyboard_use == READS_KEYS);
	terminate(dos_main(argc, argv));
}

// Ends the run: what standard output still holds goes out, the console gets
// its input mode back, and the process ends with `status`.
void terminate(int status)
{
	stream_flush(standard_output());
	give_back_keyboard();
	ExitProcess(static_cast<UINT>(status));
}
