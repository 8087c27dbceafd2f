// File searches (INT 21h 4Eh, 4Fh) and file creation ("w+": 4300h, 3Ch, 3Dh)
// on the host. A search reads the directory in the host's order and sees
// only names that are valid DOS names, reported in capitals. An entry's
// attribute comes from its directory entry: a directory is a subdirectory, a
// name starting with "." is hidden, anything neither a regular file nor a
// directory is a system file; a symbolic link is judged by its target.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/search.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The DOS names a search has reported for host names that are not in
// capitals: an open-addressed table that grows by doubling. A directory of
// names in capitals never uses it, so memory stays flat there.
struct FoldedNames {
	char (*slots)[DOS_NAME_MAX + 1];
	size_t capacity;
	size_t count;
};

// The host's search of each search slot: its directory stream and the
// names reported so far that are not in capitals.
struct Search {
	DIR *dir;
	FoldedNames reported;
};
static Search searches[SEARCH_SLOTS];

static size_t name_hash(const char *name)
{
	size_t hash = 14695981039346656037ULL & SIZE_MAX;
	for (; *name != '\0'; name++)
		hash = (hash ^ static_cast<unsigned char>(*name)) * (1099511628211ULL & SIZE_MAX);
	return hash;
}

// The slot of `name` in a table of `capacity` (a power of two): where it
// stands, or the empty slot where it would go.
static size_t find_slot(char (*slots)[DOS_NAME_MAX + 1], size_t capacity, const char *name)
{
	size_t i = name_hash(name) & (capacity - 1);
	while (slots[i][0] != '\0' && strcmp(slots[i], name) != 0)
		i = (i + 1) & (capacity - 1);
	return i;
}

// Adds the capital name `name` to `names`; false when it was there already
// (or no memory could be had, so that a name is never reported twice).
static bool add_folded_name(FoldedNames *names, const char *name)
{
	if (names->count + 1 > names->capacity / 2) {
		size_t capacity = names->capacity == 0 ? 64 : names->capacity * 2;
		auto slots = static_cast<char (*)[DOS_NAME_MAX + 1]>(calloc(capacity, DOS_NAME_MAX + 1));
		if (slots == nullptr)
			return false;
		for (size_t i = 0; i < names->capacity; i++)
			if (names->slots[i][0] != '\0')
				strcpy(slots[find_slot(slots, capacity, names->slots[i])], names->slots[i]);
		free(names->slots);
		names->slots = slots;
		names->capacity = capacity;
	}
	size_t i = find_slot(names->slots, names->capacity, name);
	if (names->slots[i][0] != '\0')
		return false;
	strcpy(names->slots[i], name);
	names->count++;
	return true;
}

static bool has_folded_name(const FoldedNames *names, const char *name)
{
	return names->count > 0 && names->slots[find_slot(names->slots, names->capacity, name)][0] != '\0';
}

void host_end_search(int slot)
{
	closedir(searches[slot].dir);
	free(searches[slot].reported.slots);
	searches[slot] = Search{};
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

// Whether a match is the one to report for its DOS name `capitals`. Host
// names that differ only in case are one DOS name: where the capital
// spelling exists it stands for them all, and among the others the first
// met is reported; only those are kept, so a directory of names in capitals
// costs no memory and no extra call.
static bool first_of_its_name(Search *search, const char *host_name, const char *capitals)
{
	if (strcmp(host_name, capitals) == 0)
		return !has_folded_name(&search->reported, capitals);
	struct stat st;
	if (fstatat(dirfd(search->dir), capitals, &st, AT_SYMLINK_NOFOLLOW) == 0)
		return false; // the capital spelling stands for them all
	return add_folded_name(&search->reported, capitals);
}

int find_next(FindRecord *record)
{
	int slot = held_search_slot(record);
	if (slot < 0)
		return -1;
	Search *search = &searches[slot];
	while (struct dirent *entry = readdir(search->dir)) {
		if (!is_dos_name(entry->d_name) || !name_matches(record, entry->d_name))
			continue;
		unsigned char attribute = entry_attribute(search->dir, entry);
		if (!attribute_matches(record, attribute))
			continue;
		char capitals[DOS_NAME_MAX + 1];
		capital_name(entry->d_name, capitals);
		if (!first_of_its_name(search, entry->d_name, capitals))
			continue;
		report_match(record, capitals, attribute);
		return 0;
	}
	release_search(record);
	return -1;
}

int find_first(const char *pattern, int attribute, FindRecord *record)
{
	char dos_directory[HOST_PATH_MAX];
	if (!begin_search(record, pattern, attribute, dos_directory, sizeof dos_directory))
		return -1;
	char host[HOST_PATH_MAX];
	if (resolve_dos_path(dos_directory, host, sizeof host, false, nullptr) != 0)
		return -1;
	DIR *dir = opendir(host);
	if (dir == nullptr)
		return -1;
	int slot = claim_search_slot(record);
	if (slot < 0) {
		closedir(dir);
		return -1;
	}
	searches[slot] = Search{dir, FoldedNames{}};
	return find_next(record);
}

// The directory part of host path `host` into `directory` ("." when it has
// none) and its last component into `name`; false when either does not fit.
static bool split_host_path(const char *host, char *directory, size_t size, char *name, size_t name_size)
{
	const char *slash = strrchr(host, '/');
	const char *base = slash != nullptr ? slash + 1 : host;
	size_t n = slash == nullptr ? 1 : slash == host ? 1 : static_cast<size_t>(slash - host);
	if (n >= size || strlen(base) >= name_size)
		return false;
	memcpy(directory, slash == nullptr ? "." : host, n);
	directory[n] = '\0';
	strcpy(name, base);
	return true;
}

// Opens the directory that a catalogue is written in, for the *at() calls
// that make its new file and rename it; search permission is enough.
static int open_directory(const char *directory)
{
#ifdef O_PATH
	return open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
	return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Checks the existing entry `name` in `directory_fd` as DOS would before
// opening it for writing: a link (never followed for writing), anything not
// a regular file, and a read-only file (no owner write bit, whoever runs the
// program) are refused. Gives its status in `st`.
static bool may_replace(int directory_fd, const char *name, struct stat *st)
{
	return fstatat(directory_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
	       (st->st_mode & S_IWUSR) != 0;
}

// Gives the new file `fd` the group of the file it replaces; false where the
// user may not (not one of the user's groups), and then it keeps its own.
static bool keep_group(int fd, gid_t group)
{
	return fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

// Makes a new, empty file for `final_name` in `directory_fd`, named after it
// but starting with a dot so that no DOS search sees it (".MALDIR.UTL.k3Xq9zPw"),
// mode 0666 less the umask; its descriptor and name, or -1.
static int make_aside_file(int directory_fd, const char *final_name, char name[ASIDE_NAME_MAX + 1])
{
	static unsigned counter;
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
				  (static_cast<unsigned long long>(getpid()) << 32) ^ static_cast<unsigned long long>(now.tv_sec);
	static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	for (int attempt = 0; attempt < 100; attempt++) {
		unsigned long long bits = seed + 0x9e3779b97f4a7c15ULL * ++counter;
		bits ^= bits >> 31;
		bits *= 0xbf58476d1ce4e5b9ULL;
		bits ^= bits >> 27;
		char suffix[9];
		for (int i = 0; i < 8; i++, bits >>= 6)
			suffix[i] = letters[bits % (sizeof letters - 1)];
		suffix[8] = '\0';
		snprintf(name, ASIDE_NAME_MAX + 1, ".%.12s.%s", final_name, suffix);
		int fd = openat(directory_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

// "w+": the program sees an empty file opened for writing. On the host the
// content goes to a new file in the same directory that takes the name at
// close, so a file with other names elsewhere is never written through and
// no lock is needed between runs. An existing catalogue (the capital
// spelling first, where several spellings exist) keeps its permission bits
// and, where the user may set it, its group; a new one is named in capitals.
// Where no new file can be made in the directory the job gets no stream and
// the catalogue stays as it was.
Stream *create_file(const char *name)
{
	char host[HOST_PATH_MAX];
	bool exists = false;
	if (resolve_dos_path(name, host, sizeof host, true, &exists) != 0)
		return nullptr;
	char directory[HOST_PATH_MAX];
	char final_name[HOST_NAME_MAX_BYTES + 1];
	if (!split_host_path(host, directory, sizeof directory, final_name, sizeof final_name))
		return nullptr;
	int directory_fd = open_directory(directory);
	if (directory_fd < 0)
		return nullptr;
	struct stat old;
	if (!exists) {
		capital_name(final_name, final_name);
		exists = fstatat(directory_fd, final_name, &old, AT_SYMLINK_NOFOLLOW) == 0;
	}
	if (exists && !may_replace(directory_fd, final_name, &old)) {
		close(directory_fd);
		return nullptr;
	}
	char aside_name[ASIDE_NAME_MAX + 1];
	int fd = make_aside_file(directory_fd, final_name, aside_name);
	if (fd < 0) {
		close(directory_fd);
		return nullptr;
	}
	if (exists) {
		keep_group(fd, old.st_gid);
		fchmod(fd, old.st_mode & 07777);
	}
	Stream *stream = open_aside_stream(fd, directory_fd, aside_name, final_name);
	if (stream == nullptr) {
		close(fd);
		unlinkat(directory_fd, aside_name, 0);
		close(directory_fd);
	}
	return stream;
}
