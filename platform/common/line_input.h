// The host calls under DOS's line input; not for the program.
#ifndef QEL_PLATFORM_COMMON_LINE_INPUT_H
#define QEL_PLATFORM_COMMON_LINE_INPUT_H

// read_line_key()'s result for a key without a DOS character (a cursor or
// function key, a character such as UTF-8 that DOS has no byte for).
enum { LINE_KEY_EXTENDED = 256 };

/// True when standard input is a terminal (a console on Windows).
bool input_is_terminal();

/// True while the keyboard is in key-read mode.
bool keyboard_is_taken();

/// Waits for the next key on the terminal, in key-read mode: its byte,
/// LINE_KEY_EXTENDED for a key without one, or -1 at end of input.
int read_line_key();

/// Reads the next byte of standard input that is not a terminal; -1 at its end or on an error.
int read_line_byte();

#endif
