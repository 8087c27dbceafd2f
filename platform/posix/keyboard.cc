// The keyboard: standard input in DOS keyboard mode while the program reads
// keys, DOS's key read (INT 21h 07h), the keys and bytes under its line
// input (0Ah), and the signal handlers that give the terminal its mode back
// on every way out.
//
// DOS keyboard mode, when standard input is a terminal: no echo, no
// canonical mode, no signal keys, no flow control, no CR/NL translation;
// output processing is left as it was. The mode is always changed with
// TCSANOW, so keys typed ahead stay queued.
//
// The rule for job control: whenever the program runs and reads keys, the
// terminal is in DOS keyboard mode; whenever it is stopped, dead or running
// a child, it has its own. A mode change made from the background stops the
// program (SIGTTOU) and is made again once it is continued; a stop that the
// kernel discards (an orphaned process group) takes the mode straight back.
// The handlers set the mode only from the terminal's foreground group, so a
// run in the background dies at once of a fatal signal; a signal the caller
// ignored is never caught (nohup: a hang-up is then the end of input).
//
// Keys beyond ASCII follow the locale's character type: a UTF-8 character
// is one key where it is UTF-8, every byte is one elsewhere.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/common/line_input.h"
#include "platform/posix/host.h"
#include "platform/posix/key_decode.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

enum {
	LONE_ESCAPE_WAIT_MS = 50, // for the rest of a sequence after a lone ESC
	SEQUENCE_WAIT_MS = 1000,  // for the rest of a sequence begun (ESC [, ESC O, a string, a character)
	KEY_END_OF_INPUT = 26,
	CHILD_END_WAIT_MS = 1000, // how long a fatal signal waits for the child before killing it
	CHILD_POLL_MS = 10,
	SIGNAL_STACK_BYTES = 64 * 1024,
};

static struct termios saved_mode;
static struct termios dos_mode;
static bool keyboard_is_terminal;
static volatile sig_atomic_t keyboard_taken; // the program holds DOS keyboard mode
static volatile sig_atomic_t running_child;  // the child waited for, or 0

// Bytes read from the terminal but not yet decoded, and decoded key codes
// not yet given out (the scan code behind an extended key's 0).
static unsigned char pending_bytes[KEY_SEQUENCE_MAX];
static size_t pending_count;
static unsigned char pending_codes[2];
static int pending_code_count;
static SequenceRest sequence_rest;
static bool utf8_keys; // the locale's character type is UTF-8: a UTF-8 character is one key

// The fatal-signal handler's own stack, so that it runs when the program's
// stack is spent (an overflow's SIGSEGV).
alignas(16) static char signal_stack[SIGNAL_STACK_BYTES];

// Signals whose default action ends the process and that a program may
// catch, less SIGPIPE and SIGXFSZ, which the program ignores (a failed write);
// the real-time signals are added at start.
static const int fatal_signals[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
	SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
	SIGSTKFLT,
#endif
#ifdef SIGPOLL
	SIGPOLL,
#elif defined(SIGIO)
	SIGIO,
#endif
#ifdef SIGPWR
	SIGPWR,
#endif
#ifdef SIGEMT
	SIGEMT,
#endif
#ifdef SIGLOST
	SIGLOST,
#endif
};

// Whether a handler may set the terminal's mode without being stopped for
// it: the process is in the terminal's foreground group, or the terminal is
// not its controlling one (no job control stands in the way). From the
// background the mode was never taken, or it was given back at the stop.
static bool in_terminal_foreground()
{
	pid_t foreground = tcgetpgrp(0);
	return foreground == getpgrp() || (foreground < 0 && errno == ENOTTY);
}

// Sets the terminal's mode to `mode`, made again when a signal interrupts
// it (a stop for a change made from the background, then a continue).
static void set_mode(const struct termios *mode)
{
	while (tcsetattr(0, TCSANOW, mode) != 0 && errno == EINTR)
		;
}

void take_keyboard()
{
	if (!keyboard_is_terminal)
		return;
	int saved_errno = errno;
	keyboard_taken = 1;
	set_mode(&dos_mode);
	errno = saved_errno;
}

void give_back_keyboard()
{
	if (keyboard_is_terminal && keyboard_taken) {
		keyboard_taken = 0;
		set_mode(&saved_mode);
	}
}

void note_child(int child)
{
	running_child = child;
}

// Ends the child a fatal signal finds running: passes the signal on, waits
// for it a little, then kills it. Only async-signal-safe calls.
static void end_child(int signal_number)
{
	pid_t child = running_child;
	if (child <= 0)
		return;
	kill(child, signal_number);
	struct timespec pause = {0, CHILD_POLL_MS * 1000000L};
	for (int waited = 0; waited < CHILD_END_WAIT_MS; waited += CHILD_POLL_MS) {
		if (waitpid(child, nullptr, WNOHANG) != 0)
			return;
		nanosleep(&pause, nullptr);
	}
	kill(child, SIGKILL);
	while (waitpid(child, nullptr, 0) < 0 && errno == EINTR)
		;
}

// A signal that ends the process: end the child, remove catalogues and a
// state file half written aside, give the terminal back (the child may have
// left it in its own DOS keyboard mode), then die of it.
static void on_fatal_signal(int signal_number)
{
	bool had_child = running_child > 0;
	end_child(signal_number);
	discard_aside_files();
	discard_state_file_aside();
	if (keyboard_is_terminal && (keyboard_taken || had_child) && in_terminal_foreground())
		tcsetattr(0, TCSANOW, &saved_mode);
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(signal_number, &action, nullptr);
	raise(signal_number);
}

// A stop: give the terminal back, stop, and take the mode again once
// continued or when the kernel discarded the stop.
static void on_stop_signal(int)
{
	int saved_errno = errno;
	if (keyboard_is_terminal && keyboard_taken && in_terminal_foreground())
		tcsetattr(0, TCSANOW, &saved_mode);
	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = SIG_DFL;
	sigaction(SIGTSTP, &action, nullptr);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGTSTP);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(SIGTSTP);
	sigprocmask(SIG_BLOCK, &set, nullptr);
	action.sa_handler = on_stop_signal;
	sigaction(SIGTSTP, &action, nullptr);
	if (keyboard_is_terminal && keyboard_taken)
		set_mode(&dos_mode);
	errno = saved_errno;
}

// A continue after a stop from elsewhere: take the mode again if the
// program held it, once in the foreground (a read from the background stops
// the program until then).
static void on_continue_signal(int)
{
	int saved_errno = errno;
	if (keyboard_is_terminal && keyboard_taken && in_terminal_foreground())
		tcsetattr(0, TCSANOW, &dos_mode);
	errno = saved_errno;
}

// Catches `signal_number` with `handler` (sigaction's `flags`), unless the
// caller ignored it: then it stays ignored, as the caller chose.
static void catch_signal(int signal_number, void (*handler)(int), int flags)
{
	if (ignored_at_start(signal_number))
		return;
	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = handler;
	action.sa_flags = flags;
	sigaction(signal_number, &action, nullptr);
}

// Whether the character type of the locale the user chose (LC_ALL,
// LC_CTYPE, LANG) is UTF-8, as the terminal's keys then are. The locale is
// taken only to ask and then set back to "C", so that nothing else the
// program does follows it: names fold as DOS folds them, byte by byte.
static bool locale_is_utf8()
{
	bool utf8 = setlocale(LC_CTYPE, "") != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
	setlocale(LC_CTYPE, "C");
	return utf8;
}

void start_keyboard(bool take_mode)
{
	keyboard_is_terminal = isatty(0) && tcgetattr(0, &saved_mode) == 0;
	stack_t stack = {};
	stack.ss_sp = signal_stack;
	stack.ss_size = sizeof signal_stack;
	sigaltstack(&stack, nullptr);
	for (int signal_number : fatal_signals)
		catch_signal(signal_number, on_fatal_signal, SA_ONSTACK);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
	for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++)
		catch_signal(signal_number, on_fatal_signal, SA_ONSTACK);
#endif
	if (!keyboard_is_terminal)
		return;
	utf8_keys = locale_is_utf8();
	dos_mode = saved_mode;
	dos_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
	dos_mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
	dos_mode.c_cc[VMIN] = 1;
	dos_mode.c_cc[VTIME] = 0;
	catch_signal(SIGTSTP, on_stop_signal, 0);
	catch_signal(SIGCONT, on_continue_signal, 0);
	if (take_mode)
		take_keyboard();
}

// Reads one byte from standard input; -1 at end of input or on an error.
// With `wait_ms` >= 0, gives -2 when nothing arrives in that time. Input
// that an earlier program left non-blocking (O_NONBLOCK belongs to the open
// file, shared with the shell and every job) is waited for with poll, so
// EAGAIN is never taken for the end; the flag itself is left alone.
static int read_byte(int wait_ms)
{
	bool wait = wait_ms >= 0;
	bool poll_failed = false;
	for (;;) {
		if (wait) {
			struct pollfd in = {0, POLLIN, 0};
			int ready;
			do
				ready = poll(&in, 1, wait_ms);
			while (ready < 0 && errno == EINTR);
			if (ready == 0)
				return -2;
			poll_failed = ready < 0;
		}
		unsigned char byte;
		ssize_t n;
		do
			n = read(0, &byte, 1);
		while (n < 0 && errno == EINTR);
		if (n == 1)
			return byte;
		if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || poll_failed)
			return -1;
		wait = true;
	}
}

// Reads from the terminal until one key is decoded: its codes go to the
// pending codes. False at end of input with nothing pending.
static bool decode_next_key(KeyDecode *key)
{
	for (;;) {
		*key = decode_key(pending_bytes, pending_count, true, utf8_keys, &sequence_rest);
		if (key->consumed == 0 && key->count == 0) {
			// A sequence has begun (or nothing is queued): read on. After a
			// lone ESC only briefly, since it may be the Escape key; once a
			// sequence has begun, to its end, however slowly its bytes come,
			// within a bound for one that is broken.
			bool in_sequence = pending_count > 0 || sequence_rest != REST_NONE;
			int wait_ms = is_lone_escape(pending_bytes, pending_count, sequence_rest) ? LONE_ESCAPE_WAIT_MS
												  : SEQUENCE_WAIT_MS;
			int byte = read_byte(in_sequence ? wait_ms : -1);
			if (byte == -1 && !in_sequence)
				return false;
			if (byte >= 0 && pending_count < sizeof pending_bytes) {
				pending_bytes[pending_count++] = static_cast<unsigned char>(byte);
				continue;
			}
			*key = decode_key(pending_bytes, pending_count, false, utf8_keys, &sequence_rest);
		}
		for (size_t i = key->consumed; i < pending_count; i++)
			pending_bytes[i - key->consumed] = pending_bytes[i];
		pending_count -= key->consumed;
		if (key->count > 0)
			return true;
	}
}

int read_key()
{
	if (!keyboard_is_terminal) {
		int byte = read_byte(-1);
		return byte < 0 ? KEY_END_OF_INPUT : byte;
	}
	if (pending_code_count == 0) {
		KeyDecode key;
		if (!decode_next_key(&key))
			return KEY_END_OF_INPUT;
		for (int i = 0; i < key.count; i++)
			pending_codes[pending_code_count++] = key.codes[i];
	}
	int code = pending_codes[0];
	pending_codes[0] = pending_codes[1];
	pending_code_count--;
	return code;
}

bool input_is_terminal()
{
	return keyboard_is_terminal;
}

bool keyboard_is_taken()
{
	return keyboard_taken != 0;
}

int read_line_key()
{
	KeyDecode key;
	if (!decode_next_key(&key))
		return -1;
	return key.count == 1 ? static_cast<int>(key.codes[0]) : static_cast<int>(LINE_KEY_EXTENDED);
}

int read_line_byte()
{
	return read_byte(-1);
}
