// An in-memory platform for unit tests of app/: a screen of cells with a
// cursor, a scripted keyboard and clock, a small drive of directories and
// files, and a log of the operations called. Linked in place of the POSIX
// platform; reset() before each test.
#ifndef QEL_TESTS_FAKE_FAKE_PLATFORM_H
#define QEL_TESTS_FAKE_FAKE_PLATFORM_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace fake {

constexpr int ROWS = 25;

// What terminate() throws, so a test sees the exit status.
struct Terminated {
	int status;
};

struct Entry {
	std::string name; // as stored in the directory
	unsigned char attribute;
	std::string contents;
};

struct Search {
	std::string directory;
	std::string extension;
	size_t next;
};

struct CommandRun {
	std::string command;
	int column, row; // the cursor when it ran
};

struct State {
	int columns = 80;
	std::vector<std::string> screen; // ROWS rows of `columns` characters
	int cursor_column = 1, cursor_row = 1;
	std::deque<int> keys;                 // read_key gives these, then 26
	std::deque<DosDate> dates;            // get_date gives these in turn; the last one repeats
	std::deque<DosTime> times;
	std::vector<CommandRun> commands;
	bool comspec_set = true;
	std::map<std::string, std::vector<Entry>> directories; // by capital path, "/QEL/DM"
	std::string current_directory = "/START";
	long write_limit = -1;          // bytes put_text may still write; -1: no limit
	std::vector<std::string> calls; // "find_first *.doc", "create_file DOCDIR.UTL", ...
	std::vector<Search> searches;
};

extern State state;

/// Clears every field; the screen is `columns` by 25 and the start directory "/START" exists.
void reset(int columns = 80);

/// Fills every cell of the screen with `c`.
void fill_screen(char c);

/// The text of row `row` (1-based), `columns` characters.
std::string row_text(int row);

/// The text of `length` cells of `row` from `column`.
std::string cells(int column, int row, int length);

/// Adds a directory at the capital path `path`.
void add_directory(const std::string &path);

/// Adds a file to directory `path`, with attribute `attribute` (default archive).
void add_file(const std::string &path, const std::string &name, unsigned char attribute = ATTR_ARCHIVE);

/// The file named `name` (any case) in directory `path`, or nullptr.
Entry *find_entry(const std::string &path, const std::string &name);

} // namespace fake

#endif
