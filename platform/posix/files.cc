// File searches (INT 21h 4Eh, 4Fh) and file creation ("w+": 4300h, 3Ch, 3Dh)
// on the host. A search reads the directory in the host's order and sees
// only names that are valid DOS names, reported in capitals. An entry's
// attribute comes from its directory entry: a directory is a subdirectory, a
// name starting with "." is hidden, anything neither a regular file nor a
// directory is a system file; a symbolic link is judged by its target.
#include "platform/dos.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

enum { SEARCH_SLOTS = 16, HOST_PATH_MAX = 4096, LOCK_WAIT_MS = 10000, LOCK_POLL_MS = 10 };

// The search state inside a FindRecord, as DOS keeps its own there: the
// template, the search attribute and which open directory the search holds.
struct SearchState {
	unsigned char held; // 1 + slot of the directory stream, or 0
	char search_template[TEMPLATE_LENGTH];
	unsigned char attribute;
};
static_assert(sizeof(SearchState) <= sizeof(FindRecord::search_state), "fits DOS's 21 bytes");

// Open directory streams, each owned by the record whose search holds it.
struct Search {
	DIR *dir;
	const FindRecord *owner;
};
static Search searches[SEARCH_SLOTS];

static SearchState read_state(const FindRecord *record)
{
	SearchState state;
	memcpy(&state, record->search_state, sizeof state);
	return state;
}

static void write_state(FindRecord *record, const SearchState &state)
{
	memcpy(record->search_state, &state, sizeof state);
}

// The search slot `record` holds, or nullptr.
static Search *held_search(const FindRecord *record)
{
	SearchState state = read_state(record);
	if (state.held == 0 || state.held > SEARCH_SLOTS)
		return nullptr;
	Search *search = &searches[state.held - 1];
	return search->dir != nullptr && search->owner == record ? search : nullptr;
}

static void release_search(FindRecord *record)
{
	if (Search *search = held_search(record)) {
		closedir(search->dir);
		search->dir = nullptr;
		search->owner = nullptr;
	}
	SearchState state = read_state(record);
	state.held = 0;
	write_state(record, state);
}

// The attribute of a directory entry. A stat is made only for an entry of
// unknown type or a link; a link that leads nowhere is a system file.
static unsigned char entry_attribute(DIR *dir, const struct dirent *entry)
{
	unsigned char attribute = entry->d_name[0] == '.' ? ATTR_HIDDEN : 0;
	unsigned char type = entry->d_type;
	if (type == DT_UNKNOWN || type == DT_LNK) {
		struct stat st;
		if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0)
			return attribute | ATTR_SYSTEM;
		type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_FIFO;
	}
	if (type == DT_REG)
		return attribute | ATTR_ARCHIVE;
	if (type == DT_DIR)
		return attribute | ATTR_DIRECTORY;
	return attribute | ATTR_SYSTEM;
}

int find_next(FindRecord *record)
{
	Search *search = held_search(record);
	if (search == nullptr)
		return -1;
	SearchState state = read_state(record);
	unsigned char excluded = static_cast<unsigned char>((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~state.attribute);
	while (struct dirent *entry = readdir(search->dir)) {
		if (!is_dos_name(entry->d_name) || !template_matches(state.search_template, entry->d_name))
			continue;
		unsigned char attribute = entry_attribute(search->dir, entry);
		if ((attribute & excluded) != 0)
			continue;
		record->attribute = attribute;
		record->time = 0;
		record->date = 0;
		record->size = 0;
		capital_name(entry->d_name, record->name);
		return 0;
	}
	release_search(record);
	return -1;
}

// Splits a DOS path at its last separator: the directory part goes to
// `directory` ("" when there is none) and the name part is given back.
static const char *split_path(const char *path, char *directory, size_t size)
{
	const char *name = path;
	for (const char *p = path; *p != '\0'; p++)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	size_t n = static_cast<size_t>(name - path);
	if (n >= size)
		n = 0;
	memcpy(directory, path, n);
	directory[n] = '\0';
	return name;
}

int find_first(const char *pattern, int attribute, FindRecord *record)
{
	release_search(record);
	char dos_directory[HOST_PATH_MAX];
	const char *name_pattern = split_path(pattern, dos_directory, sizeof dos_directory);
	SearchState state = {};
	state.attribute = static_cast<unsigned char>(attribute);
	if (!make_search_template(name_pattern, state.search_template))
		return -1;
	char host[HOST_PATH_MAX];
	if (resolve_dos_path(dos_directory, host, sizeof host, false, nullptr) != 0)
		return -1;
	for (int slot = 0; slot < SEARCH_SLOTS; slot++) {
		if (searches[slot].dir != nullptr)
			continue;
		DIR *dir = opendir(host);
		if (dir == nullptr)
			return -1;
		searches[slot] = Search{dir, record};
		state.held = static_cast<unsigned char>(slot + 1);
		write_state(record, state);
		return find_next(record);
	}
	return -1;
}

// Opens the existing entry at `host` for writing, refusing what DOS would:
// a link (never followed for writing), anything not a regular file, and a
// read-only file (no owner write bit, whoever runs the program).
static int open_existing(const char *host)
{
	struct stat st;
	if (lstat(host, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
		return -1;
	int fd = open(host, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	// The entry may have changed since lstat: check what was opened.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// Takes an advisory lock on the open file before it is cut, so that two
// runs at once never mix their output in one catalogue. A lock that another
// process keeps for longer than LOCK_WAIT_MS makes the open fail, leaving the
// file as it was, rather than holding up the run (and a login) for good.
static bool lock_and_cut(int fd)
{
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
		return false;
	for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += LOCK_POLL_MS) {
		if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
			break; // a file system without locks: write unlocked, as DOS would
		if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= LOCK_WAIT_MS)
			return false;
		struct timespec pause = {0, LOCK_POLL_MS * 1000000L};
		nanosleep(&pause, nullptr);
	}
	return ftruncate(fd, 0) == 0;
}

Stream *create_file(const char *name)
{
	char host[HOST_PATH_MAX];
	bool exists = false;
	if (resolve_dos_path(name, host, sizeof host, true, &exists) != 0)
		return nullptr;
	int fd = -1;
	if (exists) {
		fd = open_existing(host);
	} else {
		// Created under its name in capitals, with the usual mode less the umask.
		char dos_directory[HOST_PATH_MAX];
		const char *base = split_path(host, dos_directory, sizeof dos_directory);
		char capitals[DOS_NAME_MAX + 1];
		capital_name(base, capitals);
		memcpy(host + (base - host), capitals, strlen(capitals));
		fd = open(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
		if (fd < 0 && errno == EEXIST)
			fd = open_existing(host);
	}
	if (fd < 0)
		return nullptr;
	Stream *stream = open_stream(fd);
	if (stream == nullptr) {
		close(fd);
		return nullptr;
	}
	if (!lock_and_cut(fd)) {
		close_file(stream);
		return nullptr;
	}
	return stream;
}
