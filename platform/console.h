// Console operations: the video BIOS and the console device as a DOS program
// sees them. Positions count from 1, column first; the window is the screen's
// column count by 25 rows, fixed when the platform starts.
#ifndef QEL_PLATFORM_CONSOLE_H
#define QEL_PLATFORM_CONSOLE_H

/// Blanks rows 1 to 25 of the window and puts the cursor at column 1, row 1.
void clear_screen();

/// Moves the cursor to (column, row); a position outside the window changes nothing.
void place_cursor(int column, int row);

/// Writes `format` to standard output at the cursor, each LF as CR LF, with
/// "%d", "%2d" and "%02d" taking int values in turn; gives the number of
/// characters formatted, or -1 when the write failed.
int print_text(const char *format, ...);

/// Waits for one key and gives its byte (0 to 255) without echo and without
/// a Ctrl-C check; an extended key gives 0, then its scan code on the next call.
int read_key();

#endif
