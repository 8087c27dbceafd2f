// main(): starts the stand-in for DOS, then hands over to the program; and
// terminate(), the way every run ends. The same on every host.
#include "platform/dos.h"
#include "platform/common/start.h"
#include "platform/common/streams.h"

// Before the program runs: the host's own set-up, standard output, an
// absolute drive root and interpreter path (and record file, for a program
// that records its last directory), the console measured and, for a
// program that reads keys, the keyboard in key-read mode.
int main(int argc, char **argv)
{
	start_host();
	start_standard_streams();
	fix_drive_root();
	fix_interpreter_path();
	if (records_current_directory)
		fix_directory_record();
	start_console();
	start_keyboard(keyboard_use == READS_KEYS);
	terminate(dos_main(argc, argv));
}

// Ends the run: what standard output still holds goes out, the keyboard
// gets its own mode back, the current directory is recorded, and the
// process ends without exit handlers.
void terminate(int status)
{
	stream_flush(standard_output());
	give_back_keyboard();
	if (records_current_directory)
		keep_current_directory();
	host_exit(status);
}
