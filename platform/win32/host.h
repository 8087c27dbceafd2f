// Internals shared by the Win32 stand-in's files; not for the program.
#ifndef QEL_PLATFORM_WIN32_HOST_H
#define QEL_PLATFORM_WIN32_HOST_H

#include "platform/common/streams.h"

#include <cstddef>

enum { HOST_PATH_MAX = 1024 };

/// Sets up the standard streams on the process's standard handles: handle 1
/// unbuffered when it is a character device (a console, NUL), else buffered.
void start_standard_streams();

/// Finds the console of standard output (else CONOUT$), measures its width
/// and reads the attribute under the cursor.
void start_console();

/// Notes whether standard input is a console and, with `take_mode`, takes
/// its input mode for key reads and installs the handler that gives it back.
void start_keyboard(bool take_mode);

/// Gives the console its saved input mode back (while a child runs, and at the end).
void give_back_keyboard();

/// Takes the key-read input mode again after give_back_keyboard().
void take_keyboard();

/// Marks whether the command interpreter runs: meanwhile Ctrl-C and
/// Ctrl-Break are the child's, not this process's end.
void set_child_running(bool running);

/// Makes a relative DOS_ROOT absolute, taken from the directory current at start.
void fix_drive_root();

/// Resolves a DOS path (OEM code page) on the current drive to a host path
/// in `host` (`size` wide characters); 0, or -1 when a component is not a DOS
/// name or the path is too long. A missing last component is spelt in capitals.
int resolve_dos_path(const char *dos_path, wchar_t *host, size_t size);

/// Converts the wide host name `wide` to the OEM code page in `out` (`size`
/// bytes); false when a character has no OEM form or it does not fit.
bool oem_name(const wchar_t *wide, char *out, size_t size);

#endif
