// The keyboard: DOS's key read (INT 21h 07h) and the bytes under its line
// read (0Ah) on the console input of standard input, and the handler that
// gives the console its input mode back on Ctrl-Break or when it closes.
//
// Key-read mode: the console's own input mode without echo, line input,
// Ctrl-C processing or virtual terminal input. Key-down records are read
// with ReadConsoleInput: a key with a character gives its byte; a key
// without one gives 0, then the PC scan code Windows reports for it. Alt
// with a letter or digit gives 0 and the scan code a PC gives for it, as on
// DOS, though Windows reports the character too. Keys alone that only shift
// (Shift, Ctrl, Alt, the locks, the Windows keys) give nothing, as on a PC.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/common/alt_keys.h"
#include "platform/common/line_input.h"
#include "platform/win32/host.h"

#include <windows.h>

enum { KEY_END_OF_INPUT = 26, KEY_ESCAPE = 27 };

static HANDLE input = INVALID_HANDLE_VALUE;
static bool input_is_console;
static DWORD saved_mode;
static DWORD key_mode;
static volatile LONG keyboard_taken;
static volatile LONG child_running;
static int pending_scan_code = -1;

void take_keyboard()
{
	if (input_is_console && SetConsoleMode(input, key_mode))
		InterlockedExchange(&keyboard_taken, 1);
}

void give_back_keyboard()
{
	if (input_is_console && InterlockedExchange(&keyboard_taken, 0) != 0)
		SetConsoleMode(input, saved_mode);
}

void set_child_running(bool running)
{
	InterlockedExchange(&child_running, running ? 1 : 0);
}

// Runs on a thread of its own for each console control event. While the
// interpreter runs, Ctrl-C and Ctrl-Break are its to handle; otherwise, and
// for a closing console, catalogues half written are dropped, the input
// mode is given back and the default handler ends the process.
static BOOL WINAPI on_console_event(DWORD event)
{
	if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && child_running != 0)
		return TRUE;
	discard_open_catalogues();
	give_back_keyboard();
	return FALSE;
}

void start_keyboard(bool take_mode)
{
	input = GetStdHandle(STD_INPUT_HANDLE);
	input_is_console = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved_mode);
	if (!input_is_console)
		return;
	// Without virtual terminal input too, so that cursor and function keys
	// come as key records, not as escape sequences.
	key_mode = saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT |
						    ENABLE_VIRTUAL_TERMINAL_INPUT);
	SetConsoleCtrlHandler(on_console_event, TRUE);
	if (take_mode)
		take_keyboard();
}

// Reads one byte from standard input that is not a console; -1 at its end or on an error.
static int read_byte()
{
	unsigned char byte;
	DWORD n = 0;
	if (input == nullptr || input == INVALID_HANDLE_VALUE || !ReadFile(input, &byte, 1, &n, nullptr) || n != 1)
		return -1;
	return byte;
}

// True for a key that only shifts others and gives no key of its own.
static bool is_shift_key(WORD virtual_key)
{
	static const WORD shift_keys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL,
					  VK_LWIN, VK_RWIN, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
					  VK_LMENU, VK_RMENU};
	for (WORD key : shift_keys)
		if (key == virtual_key)
			return true;
	return false;
}

// The PC scan code of Alt with the letter or digit key of `key`, or 0 for
// any other key. Alt with Ctrl is AltGr on many layouts, which types a
// character of its own, so it is no Alt key here.
static int alt_key_scan(const KEY_EVENT_RECORD &key)
{
	const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
	const DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
	if ((key.dwControlKeyState & alt) == 0 || (key.dwControlKeyState & ctrl) != 0)
		return 0;
	// The virtual key codes of letters and top-row digits are their ASCII capitals and digits.
	WORD virtual_key = key.wVirtualKeyCode;
	bool letter_or_digit = (virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9');
	return letter_or_digit ? alt_scan_code(static_cast<unsigned char>(virtual_key)) : 0;
}

// Waits for the next key-down record of a key that is not only a shift:
// its character (Escape as 27, whatever the record holds), or 0 for a key
// without one or Alt with a letter or digit, with its scan code in
// `scan_code`; -1 when the console fails.
static int read_key_record(int *scan_code)
{
	for (;;) {
		INPUT_RECORD record;
		DWORD n = 0;
		if (!ReadConsoleInputA(input, &record, 1, &n))
			return -1;
		if (n != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
			continue;
		const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
		if (int alt_scan = alt_key_scan(key)) {
			*scan_code = alt_scan;
			return 0;
		}
		unsigned char character = static_cast<unsigned char>(key.uChar.AsciiChar);
		if (character != 0)
			return character;
		if (key.wVirtualKeyCode == VK_ESCAPE)
			return KEY_ESCAPE;
		if (is_shift_key(key.wVirtualKeyCode) || key.wVirtualScanCode == 0)
			continue;
		*scan_code = key.wVirtualScanCode & 0xff;
		return 0;
	}
}

int read_key()
{
	if (pending_scan_code >= 0) {
		int code = pending_scan_code;
		pending_scan_code = -1;
		return code;
	}
	if (!input_is_console) {
		int byte = read_byte();
		return byte < 0 ? KEY_END_OF_INPUT : byte;
	}
	int scan_code = 0;
	int key = read_key_record(&scan_code);
	if (key < 0)
		return KEY_END_OF_INPUT;
	if (key == 0)
		pending_scan_code = scan_code;
	return key;
}

bool input_is_terminal()
{
	return input_is_console;
}

bool keyboard_is_taken()
{
	return keyboard_taken != 0;
}

int read_line_key()
{
	int scan_code;
	int key = read_key_record(&scan_code);
	return key == 0 ? static_cast<int>(LINE_KEY_EXTENDED) : key;
}

int read_line_byte()
{
	return read_byte();
}
