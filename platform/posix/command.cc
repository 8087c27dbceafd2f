// Running the command interpreter (INT 21h 4B00h, then 4Dh). The DOS rules
// (command_rules.cc) stand: COMSPEC found by its exact name and a command
// tail of at most 128 bytes. The interpreter's path and the environment go
// whole, up to the host's own limits (PATH_MAX; the kernel's for the
// environment), where DOS had 127 characters and 8 KiB: beyond them
// posix_spawn fails and nothing runs. A relative COMSPEC is taken from the
// directory current at start: by the time a command runs, the current
// directory is a data directory that other people fill. On the host the
// interpreter is started with posix_spawn on the same terminal, with argv
// made of its path and the words of the tail, and the signal dispositions
// the caller gave the program (what it ignored stays ignored, the rest is
// at its default action); the terminal gets its own mode back meanwhile,
// and SIGINT and SIGQUIT are ignored here as system(3) does, so a Ctrl-C
// typed into the dialogue ends the dialogue, not the program. A signal that
// ends the program meanwhile ends the child first (see note_child).
#include "platform/dos.h"
#include "platform/common/command_rules.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum { TAIL_WORDS_MAX = 64 };

// The signals this program ignores of its own accord, now or while the
// interpreter runs.
static const int ignored_here[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// The interpreter's host path, fixed at start; nullptr when COMSPEC was
// unset or relative to a directory that could not be had.
static char *interpreter_path;

void fix_interpreter_path()
{
	const char *comspec = find_comspec(environ);
	if (comspec != nullptr && comspec[0] != '\0')
		interpreter_path = absolute_path(comspec);
}

int run_command(const char *command)
{
	char tail[TAIL_MAX];
	if (interpreter_path == nullptr || !make_command_tail(command, tail))
		return -1;

	// The tail's text cut into words, after the program's path.
	char *argv[TAIL_WORDS_MAX + 2];
	char *program = interpreter_path;
	int argc = 0;
	argv[argc++] = program;
	for (char *p = tail; *p != '\0' && argc <= TAIL_WORDS_MAX;) {
		while (*p == ' ' || *p == '\t')
			*p++ = '\0';
		if (*p == '\0')
			break;
		argv[argc++] = p;
		while (*p != '\0' && *p != ' ' && *p != '\t')
			p++;
	}
	argv[argc] = nullptr;

	stream_flush(standard_output());

	// The interpreter gets the dispositions and the mask the caller gave
	// the program: what the program itself ignores goes back to the default
	// action unless the caller ignored it too; what it catches goes back to
	// the default with the exec.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t defaults;
	sigemptyset(&defaults);
	for (int signal_number : ignored_here)
		if (!ignored_at_start(signal_number))
			sigaddset(&defaults, signal_number);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setsigmask(&attributes, signal_mask_at_start());
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

	struct sigaction ignore = {}, old_interrupt, old_quit;
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigaction(SIGINT, &ignore, &old_interrupt);
	sigaction(SIGQUIT, &ignore, &old_quit);
	give_back_keyboard();

	// The child is noted with every signal blocked, and waited for without
	// being reaped until it is no longer noted, so that a fatal signal's
	// handler never misses it nor signals a pid already given back.
	sigset_t every_signal, old_mask;
	sigfillset(&every_signal);
	sigprocmask(SIG_BLOCK, &every_signal, &old_mask);
	pid_t child;
	int status = -1;
	bool started = posix_spawn(&child, program, nullptr, &attributes, argv, environ) == 0;
	if (started)
		note_child(child);
	sigprocmask(SIG_SETMASK, &old_mask, nullptr);
	if (started) {
		siginfo_t ended = {};
		while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR)
			;
		sigprocmask(SIG_BLOCK, &every_signal, &old_mask);
		note_child(0);
		int wait_status;
		pid_t waited;
		do
			waited = waitpid(child, &wait_status, 0);
		while (waited < 0 && errno == EINTR);
		sigprocmask(SIG_SETMASK, &old_mask, nullptr);
		if (waited == child && WIFEXITED(wait_status))
			status = WEXITSTATUS(wait_status);
	}

	take_keyboard();
	sigaction(SIGINT, &old_interrupt, nullptr);
	sigaction(SIGQUIT, &old_quit, nullptr);
	posix_spawnattr_destroy(&attributes);
	return status;
}
