// The in-memory platform: each console and DOS operation acts on fake::state.
#include "tests/fake/fake_platform.h"

#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fake {

State state;

void reset(int columns)
{
	state = State();
	state.columns = columns;
	state.screen.assign(ROWS, std::string(static_cast<size_t>(columns), ' '));
	add_directory("/START");
}

void fill_screen(char c)
{
	for (std::string &row : state.screen)
		row.assign(static_cast<size_t>(state.columns), c);
}

std::string row_text(int row)
{
	return state.screen.at(static_cast<size_t>(row - 1));
}

std::string cells(int column, int row, int length)
{
	return row_text(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
}

static std::string capitals(std::string s)
{
	for (char &c : s)
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
	return s;
}

void add_directory(const std::string &path)
{
	state.directories[capitals(path)];
}

void add_file(const std::string &path, const std::string &name, unsigned char attribute)
{
	state.directories[capitals(path)].push_back(Entry{name, attribute, ""});
}

Entry *find_entry(const std::string &path, const std::string &name)
{
	auto dir = state.directories.find(capitals(path));
	if (dir == state.directories.end())
		return nullptr;
	for (Entry &entry : dir->second)
		if (capitals(entry.name) == capitals(name))
			return &entry;
	return nullptr;
}

// Writes one character at the cursor as the console does: LF to the next
// row, CR to column 1, others advance and wrap; the screen scrolls at the bottom.
static void put_char(char c)
{
	if (c == '\n' || state.cursor_column > state.columns) {
		state.cursor_column = 1;
		if (++state.cursor_row > ROWS) {
			state.screen.erase(state.screen.begin());
			state.screen.push_back(std::string(static_cast<size_t>(state.columns), ' '));
			state.cursor_row = ROWS;
		}
		if (c == '\n')
			return;
	}
	state.screen[static_cast<size_t>(state.cursor_row - 1)][static_cast<size_t>(state.cursor_column - 1)] = c;
	state.cursor_column++;
}

} // namespace fake

using fake::state;

void clear_screen()
{
	state.calls.push_back("clear_screen");
	fake::fill_screen(' ');
	state.cursor_column = 1;
	state.cursor_row = 1;
}

void place_cursor(int column, int row)
{
	if (column < 1 || column > state.columns || row < 1 || row > fake::ROWS)
		return;
	state.cursor_column = column;
	state.cursor_row = row;
}

int print_text(const char *format, ...)
{
	char text[512];
	va_list values;
	va_start(values, format);
	int n = vsnprintf(text, sizeof text, format, values);
	va_end(values);
	state.calls.push_back(std::string("print_text ") + text);
	for (int i = 0; i < n; i++)
		fake::put_char(text[i]);
	return n;
}

int read_key()
{
	state.calls.push_back("read_key");
	if (state.keys.empty())
		return 26;
	int key = state.keys.front();
	state.keys.pop_front();
	return key;
}

int change_directory(const char *path)
{
	std::string wanted = fake::capitals(path);
	state.calls.push_back("change_directory " + std::string(path));
	if (state.directories.count(wanted) == 0)
		return -1;
	state.current_directory = wanted;
	return 0;
}

// The fake search lists, in directory order, the entries of the current
// directory whose extension is that of a "*.EXT" pattern and that are
// neither hidden, system nor directories (attribute 0 only). The record's
// search state holds 1 + the index of its search in state.searches.
static bool matches(const fake::Entry &entry, const std::string &extension)
{
	std::string name = fake::capitals(entry.name);
	size_t dot = name.find('.');
	return dot != std::string::npos && name.substr(dot + 1) == extension &&
	       (entry.attribute & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY)) == 0;
}

int find_next(FindRecord *record)
{
	state.calls.push_back("find_next");
	size_t held = record->search_state[0];
	if (held == 0 || held > state.searches.size())
		return -1;
	fake::Search &search = state.searches[held - 1];
	std::vector<fake::Entry> &entries = state.directories[search.directory];
	while (search.next < entries.size()) {
		const fake::Entry &entry = entries[search.next++];
		if (matches(entry, search.extension)) {
			std::snprintf(record->name, sizeof record->name, "%s", fake::capitals(entry.name).c_str());
			record->attribute = entry.attribute;
			return 0;
		}
	}
	record->search_state[0] = 0;
	return -1;
}

int find_first(const char *pattern, int attribute, FindRecord *record)
{
	std::memset(record, 0, sizeof *record);
	std::string text = fake::capitals(pattern);
	if (attribute != 0 || text.rfind("*.", 0) != 0) {
		state.calls.push_back("find_first " + std::string(pattern));
		return -1;
	}
	state.searches.push_back(fake::Search{state.current_directory, text.substr(2), 0});
	record->search_state[0] = static_cast<unsigned char>(state.searches.size());
	int result = find_next(record);
	state.calls.back() = "find_first " + std::string(pattern); // the caller's call, not the inner find_next
	return result;
}

struct Stream {
	fake::Entry *file;
};

static Stream open_file;

Stream *create_file(const char *name)
{
	state.calls.push_back("create_file " + std::string(name));
	fake::Entry *entry = fake::find_entry(state.current_directory, name);
	if (entry == nullptr) {
		fake::add_file(state.current_directory, fake::capitals(name));
		entry = &state.directories[state.current_directory].back();
	}
	if (entry->attribute & (ATTR_READ_ONLY | ATTR_DIRECTORY | ATTR_SYSTEM))
		return nullptr;
	entry->contents.clear();
	open_file.file = entry;
	return &open_file;
}

int put_text(const char *text, Stream *stream)
{
	state.calls.push_back("put_text " + std::string(text));
	std::string bytes(text);
	if (state.write_limit >= 0 && static_cast<long>(bytes.size()) > state.write_limit) {
		stream->file->contents += bytes.substr(0, static_cast<size_t>(state.write_limit));
		state.write_limit = 0;
		return -1;
	}
	if (state.write_limit >= 0)
		state.write_limit -= static_cast<long>(bytes.size());
	stream->file->contents += bytes;
	return bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
}

int close_file(Stream *stream)
{
	state.calls.push_back("close_file");
	stream->file = nullptr;
	return 0;
}

DosDate get_date()
{
	state.calls.push_back("get_date");
	DosDate date = state.dates.empty() ? DosDate{1991, 1, 1, 2} : state.dates.front();
	if (state.dates.size() > 1)
		state.dates.pop_front();
	return date;
}

DosTime get_time()
{
	state.calls.push_back("get_time");
	DosTime time = state.times.empty() ? DosTime{12, 0, 0, 0} : state.times.front();
	if (state.times.size() > 1)
		state.times.pop_front();
	return time;
}

int set_date(int, int, int)
{
	return -1;
}

int set_time(int, int, int, int)
{
	return -1;
}

int run_command(const char *command)
{
	state.calls.push_back("run_command " + std::string(command));
	if (!state.comspec_set)
		return -1;
	state.commands.push_back(fake::CommandRun{command, state.cursor_column, state.cursor_row});
	return 0;
}

int read_line(char *buffer, int)
{
	buffer[0] = '\0';
	return -1;
}

void terminate(int status)
{
	state.calls.push_back("terminate");
	throw fake::Terminated{status};
}
