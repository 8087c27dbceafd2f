// File searches (INT 21h 4Eh, 4Fh) and file creation ("w+": 4300h, 3Ch, 3Dh)
// on the host. A search reads the directory in the host's order and says
// what each entry is, its name and its attribute; what is listed is
// decided in common (search.h): valid DOS names only, reported in capitals,
// each DOS name once (listed_names.h). An entry's attribute comes from its
// directory entry: a directory is a subdirectory, anything neither a
// regular file nor a directory is a system file; a symbolic link is judged
// by its target, and an entry of unknown type costs a stat, made only for
// a name the search matches.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/search.h"
#include "platform/posix/host.h"
#include "platform/posix/host_features.h"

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
#if HAVE_XATTR
#include <linux/limits.h>
#include <sys/xattr.h>
#endif

// A directory read in the host's order: by getdents64 into a buffer of each
// search slot's own where the host has it (large, so that a directory of
// 65,536 entries takes a handful of calls), else by readdir.
enum { READ_BUFFER = 64 * 1024 };

struct DirectoryEntry {
	const char *name;
	unsigned char type; // DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
};

#if HAVE_GETDENTS64
struct Search {
	int fd;
	size_t length;   // bytes the last getdents64 gave
	size_t position; // the next entry's place in them
};
alignas(struct dirent64) static char read_buffers[SEARCH_SLOTS][READ_BUFFER];

static bool open_search(Search *search, const char *path)
{
	search->fd = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
	search->length = 0;
	search->position = 0;
	return search->fd >= 0;
}

static bool next_entry(Search *search, int slot, DirectoryEntry *entry)
{
	char *buffer = read_buffers[slot];
	if (search->position >= search->length) {
		ssize_t n;
		do
			n = getdents64(search->fd, buffer, READ_BUFFER);
		while (n < 0 && errno == EINTR);
		if (n <= 0)
			return false;
		search->length = static_cast<size_t>(n);
		search->position = 0;
	}
	auto record = reinterpret_cast<const struct dirent64 *>(buffer + search->position);
	search->position += record->d_reclen;
	entry->name = record->d_name;
	entry->type = record->d_type;
	return true;
}

static void close_search(Search *search)
{
	close(search->fd);
}
#else
struct Search {
	int fd;
	DIR *dir;
};

static bool open_search(Search *search, const char *path)
{
	search->dir = opendir(path);
	search->fd = search->dir != nullptr ? dirfd(search->dir) : -1;
	return search->dir != nullptr;
}

static bool next_entry(Search *search, int, DirectoryEntry *entry)
{
	struct dirent *record = readdir(search->dir);
	if (record == nullptr)
		return false;
	entry->name = record->d_name;
	entry->type = record->d_type;
	return true;
}

static void close_search(Search *search)
{
	closedir(search->dir);
}
#endif

static Search searches[SEARCH_SLOTS];

void host_end_search(int slot)
{
	close_search(&searches[slot]);
	searches[slot] = Search{};
}

// The attribute of an entry whose type is `type`, as a directory entry or a
// stat gives it: a regular file, a directory, or else a system file.
static unsigned char type_attribute(unsigned char type)
{
	if (type == DT_REG)
		return ATTR_ARCHIVE;
	if (type == DT_DIR)
		return ATTR_DIRECTORY;
	return ATTR_SYSTEM;
}

// The attribute of `name` in the directory of search slot `slot` when its
// entry does not tell it (an unknown type, or a link, judged by its
// target), by a stat; a link that leads nowhere is a system file.
static unsigned char looked_up_attribute(int slot, const char *name)
{
	struct stat st;
	if (quick_status(searches[slot].fd, name, 0, &st) != 0)
		return ATTR_SYSTEM;
	return S_ISREG(st.st_mode) ? ATTR_ARCHIVE : S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_SYSTEM;
}

// The next entry of the search in `slot`: its name, and its attribute as
// its type says, or for an unknown type or a link by a stat. A DOS name
// never starts with a dot, so no match is hidden.
static bool read_entry(int slot, HostEntry *entry)
{
	DirectoryEntry next;
	if (!next_entry(&searches[slot], slot, &next))
		return false;
	bool told = next.type != DT_UNKNOWN && next.type != DT_LNK;
	*entry = {next.name, type_attribute(next.type), told ? nullptr : looked_up_attribute};
	return true;
}

int find_next(FindRecord *record)
{
	return next_match(record, read_entry);
}

int find_first(const char *pattern, int attribute, FindRecord *record)
{
	char dos_directory[HOST_PATH_MAX];
	if (!begin_search(record, pattern, attribute, dos_directory, sizeof dos_directory))
		return -1;
	char host[HOST_PATH_MAX];
	if (resolve_dos_path(dos_directory, host, sizeof host, false, nullptr) != 0)
		return -1;
	Search search;
	if (!open_search(&search, host))
		return -1;
	int slot = claim_search_slot(record);
	if (slot < 0) {
		close_search(&search);
		return -1;
	}
	searches[slot] = search;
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
// that make its new file and rename it: search permission is enough where
// the host can open a directory only to search it (O_PATH, or POSIX's
// O_SEARCH); elsewhere read permission is needed too.
static int open_directory(const char *directory)
{
#if HAVE_O_PATH
	return open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
	return open(directory, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
	return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Checks an existing entry of status `st` (not followed through a link) as
// DOS would before opening it for writing: a link (never followed for
// writing), anything not a regular file, and a read-only file (no owner
// write bit, whoever runs the program) are refused.
static bool may_replace(const struct stat &st)
{
	return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

#if HAVE_XATTR
// Whether the listed extended attribute `name` goes over to a new catalogue:
// the attributes of users and trusted programs (Samba's user.DOSATTRIB
// among them). Security labels and file capabilities are the system's to
// give and are never copied; other system attributes than the ACL belong
// to the old file's place on the disk.
static bool attribute_travels(const char *name)
{
	return strncmp(name, "user.", 5) == 0 || strncmp(name, "trusted.", 8) == 0;
}

// Copies the ACL and extended attributes of the old file onto the new file
// `fd`; what a filesystem refuses is left out. The old file is reached
// through its O_PATH descriptor `held` by /proc/self/fd, so that no question
// needs a look-up of its name (a round trip on a network drive); without
// /proc or a descriptor, by its host path `old_path`. The ACL is
// asked for by name. The others are listed only where the filesystem keeps
// users' attributes at all, which a question about one name says at once;
// listing them where it does not may first stall (a FUSE mount of an SMB
// share stalls for seconds, then fails).
static void copy_extended_attributes(int held, const char *old_path, int fd)
{
	static char names[XATTR_LIST_MAX];
	static char value[XATTR_SIZE_MAX];
	char through_proc[DESCRIPTOR_PATH_MAX];
	bool by_descriptor = descriptor_path(held, through_proc);
	const char *path = by_descriptor ? through_proc : old_path;
	auto get = by_descriptor ? getxattr : lgetxattr;
	auto list = by_descriptor ? listxattr : llistxattr;
	ssize_t size = get(path, "system.posix_acl_access", value, sizeof value);
	if (size >= 0)
		fsetxattr(fd, "system.posix_acl_access", value, static_cast<size_t>(size), 0);
	if (get(path, "user.DOSATTRIB", nullptr, 0) < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
		return;
	ssize_t length = list(path, names, sizeof names);
	for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
		const char *name = names + at;
		if (!attribute_travels(name))
			continue;
		size = get(path, name, value, sizeof value);
		if (size >= 0)
			fsetxattr(fd, name, value, static_cast<size_t>(size), 0);
	}
}
#else
// Without extended attributes of Linux's kind the new file keeps no more
// than its permission bits and owner.
static void copy_extended_attributes(int, const char *, int) {}
#endif

// Gives the new file `fd` what the file it replaces (status `old`, held by
// `held`, at `old_path`) had: its permission bits,
// never set-user-ID, set-group-ID or sticky; its ACL and extended
// attributes; and its owner and group where the run may give them (root
// may; others keep the group where they belong to it, and own the file
// themselves). Where the old group cannot be given, the run's own group may
// do no more than others could with the old file, so the group bits meant
// for the old group never go to another. Only what differs is changed:
// each change is a round trip on a network drive.
void keep_old_attributes(int fd, const struct stat &old, int held, const char *old_path)
{
	struct stat own;
	bool known = quick_file_status(fd, &own) == 0; // as its creation gave it
	if (!known || (own.st_mode & 07777) != (old.st_mode & 0777))
		fchmod(fd, old.st_mode & 0777);
	copy_extended_attributes(held, old_path, fd);
	if (known && own.st_uid == old.st_uid && own.st_gid == old.st_gid)
		return;
	if (fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
		return;
	mode_t others = old.st_mode & 07;
	fchmod(fd, (old.st_mode & 0707) | (old.st_mode & (others << 3)));
}

// "w+" on the host path `host` that the look-up `last` gave: the old
// catalogue's checks, and the stream that replaces it.
static Stream *create_file_at(const char *host, LastComponent *last)
{
	char directory[HOST_PATH_MAX];
	char final_name[HOST_NAME_MAX_BYTES + 1];
	if (!split_host_path(host, directory, sizeof directory, final_name, sizeof final_name))
		return nullptr;
	int directory_fd = open_directory(directory);
	if (directory_fd < 0)
		return nullptr;
	OldFile old = {};
	old.status = last->status;
	old.exists = last->found && last->has_status;
	old.held = last->held;
	if (!last->found)
		capital_name(final_name, final_name); // a new catalogue is named in capitals
	if (!old.exists)
		old.exists = quick_status(directory_fd, final_name, AT_SYMLINK_NOFOLLOW, &old.status) == 0;
	int n = snprintf(old.path, sizeof old.path, "%s/%s", directory, final_name);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof old.path)
		old.path[0] = '\0';
	Stream *stream = nullptr;
	if (!old.exists || may_replace(old.status))
		stream = open_replacing_stream(directory_fd, final_name, old);
	if (stream == nullptr)
		close(directory_fd);
	else
		last->held = -1; // the stream's now
	return stream;
}

// "w+": the program sees an empty file opened for writing. On the host the
// content goes to a new file in the same directory that takes the name at
// close (replace.cc), so a file with other names elsewhere is never written
// through and no lock is needed between runs. An existing catalogue (the
// capital spelling first, where several spellings exist) passes on its
// permission bits, ACL, extended attributes and owner; a new one is named in
// capitals. Where no new file can be made in the directory, the catalogue
// is rewritten in place at close, if it may be.
Stream *create_file(const char *name)
{
	char host[HOST_PATH_MAX];
	LastComponent last;
	last.hold = true; // the old catalogue held open, for its attributes
	if (resolve_dos_path(name, host, sizeof host, true, &last) != 0)
		return nullptr;
	Stream *stream = create_file_at(host, &last);
	if (last.held >= 0)
		close(last.held);
	return stream;
}
