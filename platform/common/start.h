// The steps of a platform's start and end, each host's own; not for the program.
#ifndef QEL_PLATFORM_COMMON_START_H
#define QEL_PLATFORM_COMMON_START_H

/// Makes the process ready before anything else runs (standard handles, signals).
void start_host();

/// Sets up the standard streams: handle 1 unbuffered when it is a character device, else buffered.
void start_standard_streams();

/// Makes a relative DOS_ROOT absolute, taken from the directory current at start.
void fix_drive_root();

/// Makes a relative COMSPEC absolute, taken from the directory current at
/// start, so that the interpreter run later is the one named then.
void fix_interpreter_path();

/// Takes the record file QEL_CWD_FILE names, made absolute from the
/// directory current at start (so it cannot land in a data directory), for
/// keep_current_directory() at the end.
void fix_directory_record();

/// Finds the console, measures its width and reads its attribute.
void start_console();

/// Notes whether standard input is a terminal or console and, with
/// `take_mode`, takes it into key-read mode with what gives it back on every way out.
void start_keyboard(bool take_mode);

/// Gives the keyboard its saved mode back (while a child runs, and at the end).
void give_back_keyboard();

/// Takes key-read mode again after give_back_keyboard().
void take_keyboard();

/// Records the host path of the drive's current directory for the shell the
/// program was started from, in the file QEL_CWD_FILE names or else as `cwd`
/// in the state directory; says nothing when it cannot be kept.
void keep_current_directory();

/// Ends the process with `status` at once.
[[noreturn]] void host_exit(int status);

#endif
