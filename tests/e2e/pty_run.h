// End-to-end harness: runs a built executable in a pseudo-terminal and reads
// the screen through libvterm, as a person at a terminal would see it.
#ifndef QEL_TESTS_E2E_PTY_RUN_H
#define QEL_TESTS_E2E_PTY_RUN_H

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

struct VTerm;
struct VTermScreen;

// How the program is started on the terminal. As a user's job-control
// shell does: in a process group of its own, the foreground one or in the
// background, below a stand-in shell that leads the terminal's session.
// Or alone as the leader of a new session, which leaves its process group
// orphaned (the kernel then discards stops, as for a program started by a
// login manager with no shell to continue it).
enum JobStart { FOREGROUND_JOB, BACKGROUND_JOB, ORPHANED_SESSION_LEADER };

struct RunOptions {
	std::string program;
	std::vector<std::string> arguments;   // after argv[0]
	std::vector<std::string> environment; // the whole environment, "NAME=value"
	std::string directory;                // working directory; "" keeps the test's
	int columns = 80;
	int rows = 25;
	std::string screen_before;            // fed to the terminal before the program starts
	std::string keys_before;              // typed into the terminal before the program starts
	long file_size_limit = -1;            // RLIMIT_FSIZE for the program (a full disk); -1: none
	bool as_ordinary_user = false;        // when the tests run as root, run it as OTHER_USER_ID
	bool terminal_non_blocking = false;   // O_NONBLOCK left on the terminal's open file by an earlier program
	// Signals the caller ignores when it starts the program, its choice to
	// stand for: nohup ignores SIGHUP, a script's background job SIGINT and
	// SIGQUIT. Every other signal has its default action, as a shell leaves it.
	std::vector<int> ignored_signals;
	std::vector<int> blocked_signals;     // in the signal mask the caller gives it; none otherwise
	long stack_limit = -1;                // RLIMIT_STACK's soft limit for the program, in bytes; -1: as it is
	std::string output_file;              // run_piped: standard output goes to this file (made anew), not the pipe
	JobStart job = FOREGROUND_JOB;
};

struct PtyRun {
	pid_t pid = -1;   // the program, leader of its process group
	pid_t shell = -1; // the stand-in shell, or -1 for an orphaned session leader
	int shell_control = -1; // commands to the shell: 'f' brings the job to the foreground
	int shell_report = -1;  // from the shell: the program's pid, then its wait status
	int master = -1;
	int slave = -1; // kept open here, so the mode and unread input outlast the program
	VTerm *vt = nullptr;
	VTermScreen *screen = nullptr;
	int rows = 0, columns = 0;
	std::string output;     // every byte the program wrote
	bool exited = false;
	int wait_status = 0;
	struct termios mode_before {};
};

/// A minimal environment for the programs under test: PATH, TERM, TZ and HOME.
std::vector<std::string> base_environment(const std::string &home);

/// Starts `options.program` in a new pseudo-terminal as `options.job` says;
/// nullptr when it could not be started.
PtyRun *start_in_pty(const RunOptions &options);

/// Has the stand-in shell make the program's process group the foreground
/// one and continue it, as `fg` does.
void bring_to_foreground(PtyRun *run);

/// Has the stand-in shell take the terminal's foreground for itself,
/// leaving the program's job running in the background.
void move_to_background(PtyRun *run);

/// Closes the terminal's window: the master side is closed, which hangs
/// the terminal up; the stand-in shell, hung up, passes the hang-up on to
/// its job (SIGHUP, then SIGCONT), as shells do. The screen stays as it was.
void hang_up(PtyRun *run);

/// Reads whatever the program has written, for up to `wait_ms`; false once it has exited and nothing is left.
bool pump(PtyRun *run, int wait_ms);

/// Waits up to `timeout_ms` for `condition` to hold of the screen; whether it did.
bool wait_until(PtyRun *run, const std::function<bool()> &condition, int timeout_ms = 5000);

/// Waits until `text` stands on `row` (1-based) from `column`; whether it did.
bool wait_for_text(PtyRun *run, int row, int column, const std::string &text, int timeout_ms = 5000);

/// Sends `keys` as typed.
void send_keys(PtyRun *run, const std::string &keys);

/// The text of row `row` (1-based), every cell, blanks as spaces.
std::string row_text(PtyRun *run, int row);

/// The cursor as (column, row), 1-based.
std::pair<int, int> cursor(PtyRun *run);

/// Waits up to `timeout_ms` for the program to end, reading its output;
/// the exit status, or -1 when it was killed by a signal or did not end (then
/// the whole process group is killed).
int wait_for_exit(PtyRun *run, int timeout_ms = 5000);

/// The terminal's current mode, as the program left it.
struct termios terminal_mode(PtyRun *run);

/// Bytes waiting in the terminal's input that no program has read, whole
/// lines or not.
int unread_input(PtyRun *run);

/// Kills what is left of the run and frees it.
void finish(PtyRun *run);

struct PipedResult {
	int status;         // exit status, or -1 when killed or timed out
	std::string output; // standard output
	std::string errors; // standard error
};

/// Runs `options.program` without a terminal, in a new session, with
/// `input` as its standard input; for tests of scripted runs and of doscmd.
PipedResult run_piped(const RunOptions &options, const std::string &input, int timeout_ms = 10000);

#endif
