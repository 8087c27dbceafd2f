// New files that replace an old one whole at close: what "w+" does on the
// host. The bytes go to a new file in the same directory, which takes the
// old file's name in one rename once it is complete and on the disk, so a
// reader sees the old file or the new one, whole, and after a crash the
// name holds the old content or the new, never nothing.
//
// On Linux the new file has no name while it is written (O_TMPFILE), so a
// hard kill leaves nothing behind; it is linked under a hidden aside name
// (".MALDIR.UTL.k3Xq9zPw", which no DOS search sees) only once complete,
// then renamed. Where the filesystem has no unnamed files (FUSE, network
// mounts) it is written under the aside name from the start, and a fatal
// signal removes it. After a failed write nothing more reaches the file,
// and at close the new file is thrown away, leaving the old one as it was.
//
// A rename refused because another program holds the old file open (EBUSY
// on a mount of an SMB share) is tried again for a short moment; then the
// old file is rewritten in place, as DOS's "w+" would, but only when it is
// still the plain regular file it was: never through a link or a file with
// other names.
#include "platform/common/streams.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
	FILE_SLOTS = 20,
	BUSY_TRIES = 10,      // renames tried while the old file is held open...
	BUSY_PAUSE_MS = 20,   // ...this far apart: 0.2 s in all
	COPY_BUFFER = 4096,
};

struct Replacement {
	volatile sig_atomic_t held;  // a stream of this slot replaces a file at close
	volatile sig_atomic_t named; // its new file has the aside name (a fatal signal removes it)
	int directory_fd;
	char aside_name[ASIDE_NAME_MAX + 1];
	char final_name[HOST_NAME_MAX_BYTES + 1];
};
static Replacement replacements[FILE_SLOTS];

void make_aside_name(const char *final_name, char name[ASIDE_NAME_MAX + 1])
{
	static unsigned long long counter;
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) ^
				  (static_cast<unsigned long long>(getpid()) << 32) ^
				  static_cast<unsigned long long>(now.tv_sec);
	bits += 0x9e3779b97f4a7c15ULL * ++counter;
	bits ^= bits >> 31;
	bits *= 0xbf58476d1ce4e5b9ULL;
	bits ^= bits >> 27;
	static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	char suffix[9];
	for (int i = 0; i < 8; i++, bits >>= 6)
		suffix[i] = letters[bits % (sizeof letters - 1)];
	suffix[8] = '\0';
	snprintf(name, ASIDE_NAME_MAX + 1, ".%.12s.%s", final_name, suffix);
}

bool descriptor_path(int fd, char path[DESCRIPTOR_PATH_MAX])
{
	snprintf(path, DESCRIPTOR_PATH_MAX, "/proc/self/fd/%d", fd);
	char target[8];
	return fd >= 0 && readlink(path, target, sizeof target) > 0;
}

bool make_new_file(int directory_fd, const char *final_name, NewFile *file)
{
	file->directory_fd = directory_fd;
	file->named = false;
	file->aside_name[0] = '\0';
#ifdef O_TMPFILE
	file->fd = openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, 0666);
	if (file->fd >= 0) {
		char path[DESCRIPTOR_PATH_MAX];
		if (descriptor_path(file->fd, path)) // so that it can be given a name at close
			return true;
		close(file->fd);
	}
#endif
	for (int attempt = 0; attempt < 100; attempt++) {
		make_aside_name(final_name, file->aside_name);
		file->fd = openat(directory_fd, file->aside_name,
				  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
		if (file->fd >= 0) {
			file->named = true;
			return true;
		}
		if (errno != EEXIST)
			return false;
	}
	return false;
}

void drop_new_file(const NewFile *file)
{
	close(file->fd);
	if (file->named)
		unlinkat(file->directory_fd, file->aside_name, 0);
}

Stream *open_replacing_stream(const NewFile *file, const char *final_name)
{
	if (strlen(final_name) > HOST_NAME_MAX_BYTES)
		return nullptr;
	Stream *stream = open_stream(file->fd);
	if (stream == nullptr)
		return nullptr;
	Replacement *replacement = &replacements[stream_slot(stream)];
	strcpy(replacement->aside_name, file->aside_name);
	strcpy(replacement->final_name, final_name);
	replacement->directory_fd = file->directory_fd;
	replacement->named = file->named;
	replacement->held = 1;
	return stream;
}

void discard_aside_files()
{
	for (const Replacement &replacement : replacements)
		if (replacement.held && replacement.named)
			unlinkat(replacement.directory_fd, replacement.aside_name, 0);
}

// Flushes the data of `fd` to the disk; true also where the filesystem has
// nothing to flush or cannot say.
static bool data_on_disk(int fd)
{
	int result;
	do
		result = fdatasync(fd);
	while (result != 0 && errno == EINTR);
	return result == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

// Gives the complete unnamed file `fd` the aside name; false when it cannot be named.
static bool name_new_file(Replacement *replacement, int fd)
{
#ifdef O_TMPFILE
	char path[DESCRIPTOR_PATH_MAX];
	descriptor_path(fd, path);
	for (int attempt = 0; attempt < 100; attempt++) {
		make_aside_name(replacement->final_name, replacement->aside_name);
		replacement->named = 1;
		if (linkat(AT_FDCWD, path, replacement->directory_fd, replacement->aside_name, AT_SYMLINK_FOLLOW) == 0)
			return true;
		replacement->named = 0;
		if (errno != EEXIST)
			return false;
	}
#else
	(void)replacement;
	(void)fd;
#endif
	return false;
}

// Copies the whole of `from` into `to` from its start; false when a read or write failed.
static bool copy_content(int from, int to)
{
	char buffer[COPY_BUFFER];
	for (off_t offset = 0;;) {
		ssize_t n = pread(from, buffer, sizeof buffer, offset);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			return true;
		if (write_all(to, buffer, static_cast<size_t>(n)) != 0)
			return false;
		offset += n;
	}
}

// Whether `fd` is the plain file that may be rewritten in place: a regular
// file with no other name and its owner's write bit.
static bool plain_file(int fd, struct stat *st)
{
	return fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 && (st->st_mode & S_IWUSR) != 0;
}

// Rewrites the old file in place with the content of the new file, cut to
// 0 bytes first, as DOS's "w+" does; anything but the plain file it was
// stays as it is. It is checked open, then opened again to be cut
// (O_TRUNC, which a mount of an SMB share takes where it fails ftruncate)
// only when that is still the same file.
static bool rewrite_in_place(const Replacement *replacement)
{
	const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
	int checked = openat(replacement->directory_fd, replacement->final_name, flags);
	struct stat before, after;
	bool may_write = checked >= 0 && plain_file(checked, &before);
	if (checked >= 0)
		close(checked);
	if (!may_write)
		return false;
	int from = openat(replacement->directory_fd, replacement->aside_name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (from < 0)
		return false;
	int old = openat(replacement->directory_fd, replacement->final_name, flags | O_TRUNC);
	bool written = old >= 0 && plain_file(old, &after) && after.st_dev == before.st_dev &&
		       after.st_ino == before.st_ino && copy_content(from, old) && data_on_disk(old);
	if (old >= 0 && close(old) != 0 && errno != EINTR)
		written = false;
	close(from);
	return written;
}

// Removes the aside file, tried again for a short moment while the
// filesystem still counts it open (a FUSE mount lets go of a closed file
// a moment after the close returns, and a share refuses meanwhile).
static void remove_aside_file(const Replacement *replacement)
{
	struct timespec pause = {0, BUSY_PAUSE_MS * 1000000L};
	for (int attempt = 0; attempt < BUSY_TRIES; attempt++) {
		if (unlinkat(replacement->directory_fd, replacement->aside_name, 0) == 0 || errno != EBUSY)
			return;
		nanosleep(&pause, nullptr);
	}
}

enum Replaced { NOT_REPLACED, RENAMED, REWRITTEN_IN_PLACE };

// Puts the new file, closed and named, in the old one's place: one rename,
// tried again for a short moment while another program holds the old file,
// then in place.
static Replaced replace_old_file(const Replacement *replacement)
{
	struct timespec pause = {0, BUSY_PAUSE_MS * 1000000L};
	for (int attempt = 0; attempt < BUSY_TRIES; attempt++) {
		if (renameat(replacement->directory_fd, replacement->aside_name, replacement->directory_fd,
			     replacement->final_name) == 0)
			return RENAMED;
		if (errno != EBUSY && errno != ETXTBSY)
			return NOT_REPLACED;
		nanosleep(&pause, nullptr);
	}
	return rewrite_in_place(replacement) ? REWRITTEN_IN_PLACE : NOT_REPLACED;
}

// Closing a stream that replaces a file: a whole new file, on the disk and
// named, is closed before the rename (a mount of an SMB share refuses to
// rename a file this program itself holds open) and takes the old file's
// place; one that met a failed write is removed, leaving the old file as it was.
int host_close_file(int slot, HostHandle handle, bool written)
{
	int fd = static_cast<int>(handle);
	Replacement *replacement = slot >= 0 && slot < FILE_SLOTS ? &replacements[slot] : nullptr;
	if (replacement == nullptr || !replacement->held)
		return close(fd) == 0 || errno == EINTR ? 0 : -1;
	bool complete = written && data_on_disk(fd) && (replacement->named || name_new_file(replacement, fd));
	if (close(fd) != 0 && errno != EINTR)
		complete = false;
	Replaced replaced = complete ? replace_old_file(replacement) : NOT_REPLACED;
	if (replaced == RENAMED)
		replacement->named = 0; // the aside name is gone with the rename
	if (replacement->named)
		remove_aside_file(replacement);
	replacement->named = 0;
	replacement->held = 0;
	close(replacement->directory_fd);
	return replaced != NOT_REPLACED ? 0 : -1;
}
