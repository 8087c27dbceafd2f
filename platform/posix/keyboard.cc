// The keyboard: standard input in DOS keyboard mode while the program runs,
// DOS's key read (INT 21h 07h) and line read (0Ah), and the signal handlers
// that give the terminal its mode back on every way out.
//
// DOS keyboard mode, when standard input is a terminal: no echo, no
// canonical mode, no signal keys, no flow control, no CR/NL translation;
// output processing is left as it was. The mode is always changed with
// TCSANOW, so keys typed ahead stay queued.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/posix/key_decode.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

enum { SEQUENCE_WAIT_MS = 50, KEY_END_OF_INPUT = 26 };

static struct termios saved_mode;
static struct termios dos_mode;
static bool keyboard_is_terminal;
static volatile sig_atomic_t keyboard_taken;

// Bytes read from the terminal but not yet decoded, and decoded key codes
// not yet given out (the scan code behind an extended key's 0).
static unsigned char pending_bytes[KEY_SEQUENCE_MAX];
static size_t pending_count;
static unsigned char pending_codes[2];
static int pending_code_count;
static SequenceRest sequence_rest;

static const int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

void take_keyboard()
{
	if (keyboard_is_terminal && tcsetattr(0, TCSANOW, &dos_mode) == 0)
		keyboard_taken = 1;
}

void give_back_keyboard()
{
	if (keyboard_is_terminal && keyboard_taken) {
		keyboard_taken = 0;
		tcsetattr(0, TCSANOW, &saved_mode);
	}
}

// A signal that ends the process: remove catalogues half written aside, give
// the terminal back, then die of it.
static void on_fatal_signal(int signal_number)
{
	discard_aside_files();
	if (keyboard_is_terminal && keyboard_taken)
		tcsetattr(0, TCSANOW, &saved_mode);
	signal(signal_number, SIG_DFL);
	raise(signal_number);
}

// A stop: give the terminal back before stopping.
static void on_stop_signal(int)
{
	int saved_errno = errno;
	if (keyboard_is_terminal && keyboard_taken)
		tcsetattr(0, TCSANOW, &saved_mode);
	signal(SIGTSTP, SIG_DFL);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGTSTP);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(SIGTSTP);
	// Continued: catch the next stop too. SIGCONT takes the mode again.
	struct sigaction action = {};
	action.sa_handler = on_stop_signal;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTSTP, &action, nullptr);
	errno = saved_errno;
}

// A continue after a stop: take the mode again if the program held it.
static void on_continue_signal(int)
{
	int saved_errno = errno;
	if (keyboard_is_terminal && keyboard_taken)
		tcsetattr(0, TCSANOW, &dos_mode);
	errno = saved_errno;
}

void start_keyboard(bool take_mode)
{
	keyboard_is_terminal = isatty(0) && tcgetattr(0, &saved_mode) == 0;
	if (!keyboard_is_terminal || !take_mode)
		return;
	dos_mode = saved_mode;
	dos_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
	dos_mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
	dos_mode.c_cc[VMIN] = 1;
	dos_mode.c_cc[VTIME] = 0;
	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = on_fatal_signal;
	for (int signal_number : fatal_signals)
		sigaction(signal_number, &action, nullptr);
	action.sa_handler = on_stop_signal;
	sigaction(SIGTSTP, &action, nullptr);
	action.sa_handler = on_continue_signal;
	sigaction(SIGCONT, &action, nullptr);
	take_keyboard();
}

// Reads one byte from standard input; -1 at end of input or on an error.
// With `wait_ms` >= 0, gives -2 when nothing arrives in that time.
static int read_byte(int wait_ms)
{
	if (wait_ms >= 0) {
		struct pollfd in = {0, POLLIN, 0};
		int ready;
		do
			ready = poll(&in, 1, wait_ms);
		while (ready < 0 && errno == EINTR);
		if (ready == 0)
			return -2;
	}
	unsigned char byte;
	ssize_t n;
	do
		n = read(0, &byte, 1);
	while (n < 0 && errno == EINTR);
	return n == 1 ? byte : -1;
}

int read_key()
{
	if (!keyboard_is_terminal) {
		int byte = read_byte(-1);
		return byte < 0 ? KEY_END_OF_INPUT : byte;
	}
	for (;;) {
		if (pending_code_count > 0) {
			int code = pending_codes[0];
			pending_codes[0] = pending_codes[1];
			pending_code_count--;
			return code;
		}
		KeyDecode key = decode_key(pending_bytes, pending_count, true, &sequence_rest);
		if (key.consumed == 0 && key.count == 0) {
			// A sequence has begun (or nothing is queued): read on, waiting
			// only briefly for the rest of a sequence.
			bool in_sequence = pending_count > 0 || sequence_rest != REST_NONE;
			int byte = read_byte(in_sequence ? SEQUENCE_WAIT_MS : -1);
			if (byte == -1 && !in_sequence)
				return KEY_END_OF_INPUT;
			if (byte >= 0 && pending_count < sizeof pending_bytes) {
				pending_bytes[pending_count++] = static_cast<unsigned char>(byte);
				continue;
			}
			key = decode_key(pending_bytes, pending_count, false, &sequence_rest);
		}
		for (size_t i = key.consumed; i < pending_count; i++)
			pending_bytes[i - key.consumed] = pending_bytes[i];
		pending_count -= key.consumed;
		for (int i = 0; i < key.count; i++)
			pending_codes[pending_code_count++] = key.codes[i];
	}
}

int read_line(char *buffer, int size)
{
	bool was_taken = keyboard_taken != 0;
	give_back_keyboard();
	int length = 0;
	int byte;
	for (;;) {
		byte = read_byte(-1);
		if (byte < 0 || byte == '\n')
			break;
		if (byte == '\r' && !keyboard_is_terminal)
			continue;
		if (length < size - 1)
			buffer[length++] = static_cast<char>(byte);
	}
	if (size > 0)
		buffer[length] = '\0';
	// A terminal echoes the line itself; other input is echoed as DOS does.
	if (!keyboard_is_terminal && !(byte < 0 && length == 0)) {
		stream_write(standard_output(), buffer, static_cast<size_t>(length));
		stream_write(standard_output(), "\n", 1);
	}
	if (was_taken)
		take_keyboard();
	return byte < 0 && length == 0 ? -1 : length;
}
