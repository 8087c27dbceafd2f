// DOS operations: directories, file searches, file streams, the clock, the
// command interpreter and process end, as a DOS program sees them.
// Status results are 0 for success and -1 for failure.
#ifndef QEL_PLATFORM_DOS_H
#define QEL_PLATFORM_DOS_H

#include <cstdint>

// File attribute bits, as a directory entry and a search attribute hold them.
enum : unsigned char {
	ATTR_READ_ONLY = 0x01,
	ATTR_HIDDEN = 0x02,
	ATTR_SYSTEM = 0x04,
	ATTR_VOLUME = 0x08,
	ATTR_DIRECTORY = 0x10,
	ATTR_ARCHIVE = 0x20,
};

// DOS's 43-byte find area. find_first fills it and find_next advances it;
// the position of the search lives in search_state, so nothing else may touch
// the record while a search runs. The host search fills name and attribute
// only: time, date and size stay 0, and on POSIX so does the read-only bit,
// since each would cost a stat per match for fields nobody reads (Windows
// gives the read-only bit with the entry).
#pragma pack(push, 1)
struct FindRecord {
	unsigned char search_state[21];
	unsigned char attribute;
	uint16_t time;
	uint16_t date;
	uint32_t size;
	char name[13]; // NAME.EXT in capitals, NUL-ended
};
#pragma pack(pop)
static_assert(sizeof(FindRecord) == 43, "FindRecord is DOS's 43-byte find area");

// A file stream: one of 20 slots, five of them held by the standard streams.
struct Stream;

struct DosDate {
	uint16_t year;
	uint8_t month;
	uint8_t day;
	uint8_t weekday; // 0 is Sunday
};

struct DosTime {
	uint8_t hour;
	uint8_t minute;
	uint8_t second;
	uint8_t hundredths;
};

/// Makes `path` the current directory of the drive; 0, or -1 when it cannot be entered.
int change_directory(const char *path);

/// Starts a search for `pattern` with search `attribute`; 0 with the first
/// match in `record`, or -1 when nothing matches or the search fails.
int find_first(const char *pattern, int attribute, FindRecord *record);

/// Advances the search held in `record`; 0 with the next match, or -1 when there is none.
int find_next(FindRecord *record);

/// Opens `name` for reading and writing, created or cut to 0 bytes ("w+");
/// a stream, or nullptr when the file cannot be opened.
Stream *create_file(const char *name);

/// Appends `text` to `stream` in text mode; the last character written, 0 for
/// an empty text, or -1 when a write failed.
int put_text(const char *text, Stream *stream);

/// Writes out what `stream` holds and closes it; 0, or -1 when a write or the close failed.
int close_file(Stream *stream);

/// Reads the system date.
DosDate get_date();

/// Reads the system time.
DosTime get_time();

/// Sets the system date, keeping the time of day; 0, or -1 for a date
/// outside 1980 to 2099 or when the change cannot be kept.
int set_date(int year, int month, int day);

/// Sets the system time, keeping the date; 0, or -1 for a value out of range
/// or when the change cannot be kept.
int set_time(int hour, int minute, int second, int hundredths);

/// Runs `command` through the command interpreter named by COMSPEC and waits
/// for it; the interpreter's return code, or -1 when it could not run.
int run_command(const char *command);

enum { READ_LINE_CTRL_C = -2 };

/// Reads one line with DOS's line input into `buffer` (NUL-ended, without
/// its line end); its length, which counts any NUL in it and is `size` or
/// more when the line did not fit (the first `size` - 1 bytes kept), -1 at
/// end of input, or READ_LINE_CTRL_C when a Ctrl-C ended it.
int read_line(char *buffer, int size);

/// Writes `text` and a line end to standard error, where the host's own
/// tools say what went wrong; none of it reaches standard output.
void report_failure(const char *text);

/// Writes `text` to standard error, then the host file that the last
/// set_date or set_time could not keep its change in and the host's reason,
/// as the host's own tools name a failure ("TEXT: FILE: REASON").
void report_clock_failure(const char *text);

/// Writes out standard output and ends the process with `status`.
[[noreturn]] void terminate(int status);

/// The program's entry point, called once the platform has started.
int dos_main(int argc, char **argv);

// How the program reads the keyboard, declared by the program itself: key by
// key, with the terminal in DOS keyboard mode from start to end (no echo, no
// signal keys), or line by line with DOS's line input, in DOS keyboard mode
// only while a line is read.
enum KeyboardUse { READS_KEYS, READS_LINES };
extern const KeyboardUse keyboard_use;

// Whether the directory the program ends in is kept for the programs that
// come after it, declared by the program itself: the start-up program's is
// (it ends in a data directory); the interpreter never changes directory.
extern const bool records_current_directory;

#endif
