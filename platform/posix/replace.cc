// New files that replace an old one whole at close: what "w+" does on the
// host. The bytes go to a new file in the same directory, which takes the
// old file's name in one rename once it is complete and on the disk, so a
// reader sees the old file or the new one, whole, and after a crash the
// name holds the old content or the new, never nothing. The rename is
// flushed too, so a run that has ended has its catalogues on the disk, as
// DOS wrote a directory entry at close.
//
// Where the host has unnamed files (O_TMPFILE, Linux) the new file has no
// name while it is written and is linked under a hidden aside name (which
// no DOS search sees) once complete, then renamed. Where the host or the
// filesystem has none (FUSE, network mounts) the content gathers in a
// scratch file of the layer's own off the drive (memfd, else an unnamed
// file in the temporary directory) and goes to the drive at close, into a
// new file under an aside name, in 64 KiB writes. So a run killed while it
// searches leaves nothing on the drive, and one killed at close at most
// that aside file; a fatal signal the program can catch removes it. Only
// where no scratch file can be had does the new file have an aside name
// from the start.
//
// Aside names are ".MALDIR.UTL.new00" to ".MALDIR.UTL.new15", the first one
// free, so that a later run finds what a killed one left without reading
// the directory: an aside file that another run made more than ten minutes
// before this run's own, by the drive's own clock, is one no run can still
// be writing, and is removed. A run that took its name longer ago than five
// minutes by its own clock (a machine suspended at close) gives it up, as
// others may have removed it and taken the name since. Beyond the sixteen,
// a random name (".MALDIR.UTL.k3Xq9zPw").
//
// When the catalogue cannot be replaced by rename, or no new file can be
// made in its directory, it is rewritten in place, as DOS's "w+" would, but
// only a regular file with one name, its owner's write bit, that this user
// may open for writing, never through a link; the tries and their timing
// are replace_rule.h's. After a failed write nothing more reaches the new
// file, and at close it is thrown away, leaving the old one as it was.
#include "platform/common/replace_rule.h"
#include "platform/common/streams.h"
#include "platform/posix/host.h"
#include "platform/posix/host_features.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if HAVE_MEMFD
#include <sys/mman.h>
#endif

enum {
	FILE_SLOTS = 20,
	ASIDE_SLOTS = 16,
	RANDOM_NAME_TRIES = 100,
	COPY_BUFFER = 64 * 1024,
	STALE_SECONDS = 600,    // an aside file this much older than the run's own is a leftover
	OWN_NAME_SECONDS = 300, // a run gives up an aside name it took longer ago than this
};

// Where a stream's bytes go until close.
enum NewFileKind {
	UNNAMED_IN_DIRECTORY, // the new file itself, without a name yet
	IN_SCRATCH,           // a scratch file off the drive; the new file is made at close
	NAMED_FROM_START,     // the new file itself, under a random aside name
};

struct Replacement {
	volatile sig_atomic_t held;  // a stream of this slot replaces a file at close
	volatile sig_atomic_t named; // the aside name stands for this run's new file (a fatal signal removes it)
	NewFileKind kind;
	int directory_fd;
	bool slot_name;               // the aside name is one of the sixteen
	struct timespec named_at;     // when it was taken, by this host's own clock
	int source_fd;                // at close: the new content to rewrite in place from, or -1 (the aside file)
	bool old_exists;
	struct stat old_status;
	int old_held;                 // an O_PATH descriptor of the old catalogue where the host has them, or -1
	char old_path[HOST_PATH_MAX]; // its host path, for its attributes where /proc is missing
	char aside_name[ASIDE_NAME_MAX + 1];
	char final_name[HOST_NAME_MAX_BYTES + 1];
};
static Replacement replacements[FILE_SLOTS];

static char copy_buffer[COPY_BUFFER];

void make_random_aside_name(const char *final_name, char name[ASIDE_NAME_MAX + 1])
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

// Puts aside name number `number` (0 to 15) of `final_name` into `name`.
static void make_slot_aside_name(const char *final_name, int number, char name[ASIDE_NAME_MAX + 1])
{
	snprintf(name, ASIDE_NAME_MAX + 1, ".%.12s.new%02d", final_name, number);
}

// This host's clock for spans of time, the time a machine sleeps included where it can say.
static struct timespec own_clock()
{
	struct timespec now;
#if HAVE_CLOCK_BOOTTIME
	if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
		return now;
#endif
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now;
}

bool descriptor_path(int fd, char path[DESCRIPTOR_PATH_MAX])
{
	if (!HAVE_PROC_FD || fd < 0)
		return false;
	snprintf(path, DESCRIPTOR_PATH_MAX, "/proc/self/fd/%d", fd);
	char target[8];
	return readlink(path, target, sizeof target) > 0;
}

// A file of the layer's own, off the drive and without a name, for a
// catalogue's content until close: in memory where the host has such files,
// else in the temporary directory; -1 when none can be made.
static int make_scratch_file()
{
#if HAVE_MEMFD
	int fd = memfd_create("qelstart-catalogue", MFD_CLOEXEC);
	if (fd >= 0)
		return fd;
#endif
	const char *directory = getenv("TMPDIR");
	if (directory == nullptr || directory[0] != '/')
		directory = "/tmp";
#if HAVE_O_TMPFILE
	int unnamed = open(directory, O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, 0600);
	if (unnamed >= 0)
		return unnamed;
#endif
	char path[HOST_PATH_MAX];
	int n = snprintf(path, sizeof path, "%s/.qelstart-XXXXXX", directory);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
		return -1;
	int named = mkstemp(path);
	if (named < 0)
		return -1;
	unlink(path);
	fcntl(named, F_SETFD, FD_CLOEXEC);
	return named;
}

#if HAVE_O_TMPFILE
// Whether a failed creation of the new file (errno `error`) is a full disk
// or an I/O error, after which the old catalogue stays whole.
static bool disk_failure(int error)
{
	return error == ENOSPC || error == EDQUOT || error == EIO;
}
#endif

// The mode a new file is made with: the old catalogue's permission bits,
// so that they need no change afterwards (a round trip on a network drive)
// unless the umask takes some; 0666 for a new catalogue.
static mode_t creation_mode(bool old_exists, const struct stat &old)
{
	return old_exists ? old.st_mode & 0777 : 0666;
}

// Makes the file a stream for `final_name` in `directory_fd` writes to: the
// new file without a name in the directory where the filesystem allows;
// else a scratch file (the new file is made at close); else the new file
// under a random aside name, which goes to `aside_name`. Its descriptor and
// `*kind`, or -1: a full disk, or no new file and no old one to rewrite.
static int make_stream_file(int directory_fd, const char *final_name, bool old_exists, mode_t mode,
			    NewFileKind *kind, char aside_name[ASIDE_NAME_MAX + 1])
{
#if HAVE_O_TMPFILE
	int fd = openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, mode);
	char path[DESCRIPTOR_PATH_MAX];
	if (fd >= 0 && descriptor_path(fd, path)) { // so that it can be given a name at close
		*kind = UNNAMED_IN_DIRECTORY;
		return fd;
	}
	int failure = fd >= 0 ? EOPNOTSUPP : errno;
	if (fd >= 0)
		close(fd);
	bool refused = failure == EACCES || failure == EPERM || failure == EROFS;
	if (disk_failure(failure) || (refused && !old_exists))
		return -1;
#else
	(void)old_exists;
#endif
	int scratch = make_scratch_file();
	if (scratch >= 0) {
		*kind = IN_SCRATCH;
		return scratch;
	}
	for (int attempt = 0; attempt < RANDOM_NAME_TRIES; attempt++) {
		make_random_aside_name(final_name, aside_name);
		int named = openat(directory_fd, aside_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
				   mode);
		if (named >= 0) {
			*kind = NAMED_FROM_START;
			return named;
		}
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

Stream *open_replacing_stream(int directory_fd, const char *final_name, const OldFile &old)
{
	if (strlen(final_name) > HOST_NAME_MAX_BYTES)
		return nullptr;
	NewFileKind kind;
	char aside_name[ASIDE_NAME_MAX + 1] = "";
	int fd = make_stream_file(directory_fd, final_name, old.exists, creation_mode(old.exists, old.status), &kind,
				  aside_name);
	if (fd < 0)
		return nullptr;
	Stream *stream = open_stream(fd);
	if (stream == nullptr) {
		close(fd);
		if (kind == NAMED_FROM_START)
			unlinkat(directory_fd, aside_name, 0);
		return nullptr;
	}
	Replacement *replacement = &replacements[stream_slot(stream)];
	replacement->kind = kind;
	replacement->directory_fd = directory_fd;
	strcpy(replacement->final_name, final_name);
	strcpy(replacement->aside_name, aside_name);
	replacement->slot_name = false;
	replacement->source_fd = -1;
	replacement->old_exists = old.exists;
	replacement->old_status = old.status;
	replacement->old_held = old.held;
	snprintf(replacement->old_path, sizeof replacement->old_path, "%s", old.path);
	replacement->named = kind == NAMED_FROM_START;
	replacement->held = 1;
	return stream;
}

void discard_aside_files()
{
	for (const Replacement &replacement : replacements)
		if (replacement.held && replacement.named)
			unlinkat(replacement.directory_fd, replacement.aside_name, 0);
}

// Flushes the data of `fd` to the disk, the rest of its metadata too where
// the host cannot flush the data alone; 0, or -1 with errno set.
static int flush_data(int fd)
{
#if HAVE_FDATASYNC
	return fdatasync(fd);
#else
	return fsync(fd);
#endif
}

// Flushes the data of `fd` to the disk; true also where the filesystem has
// nothing to flush or cannot say.
static bool data_on_disk(int fd)
{
	int result;
	do
		result = flush_data(fd);
	while (result != 0 && errno == EINTR);
	return result == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

// Opens `name` in `directory_fd` for reading (with `flags` more) and flushes
// it; what cannot be opened is left to the system.
static void flush_entry(int directory_fd, const char *name, int flags)
{
	int fd = openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
	if (fd < 0)
		return;
	int result;
	do
		result = fsync(fd);
	while (result != 0 && errno == EINTR);
	close(fd);
}

// Puts the rename of a catalogue on the disk: where the new file was made
// in the directory itself, the directory is flushed. Elsewhere (FUSE and
// network mounts, filesystems without unnamed files) the catalogue is
// opened again under its new name and flushed: a FUSE mount passes a
// file's flush on to the server, which flushes it where it now stands,
// and opening a directory there may list it whole (smbnetfs: 29 ms at
// 2,000 entries). A host without unnamed files cannot tell a local
// filesystem (where POSIX puts a rename on the disk only with a flush of
// its directory) from a mount: there both are flushed.
static void rename_on_disk(const Replacement *replacement)
{
	bool made_in_directory = replacement->kind == UNNAMED_IN_DIRECTORY;
	if (made_in_directory || !HAVE_O_TMPFILE)
		flush_entry(replacement->directory_fd, ".", O_DIRECTORY);
	if (!made_in_directory)
		flush_entry(replacement->directory_fd, replacement->final_name, O_NOFOLLOW | O_NOCTTY);
}

// Pauses for `milliseconds`.
static void pause_for(int milliseconds)
{
	struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
	while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
		;
}

// Whether `status`, an entry's, is an aside file made more than the stale
// bound before `own`, the run's own new file, by the drive's clock.
static bool stale_aside_file(const struct stat &status, const struct stat &own)
{
	return S_ISREG(status.st_mode) && status.st_mtime + STALE_SECONDS < own.st_mtime;
}

// Removes the aside files among names `numbers` (`count` of them, in
// order; `known` holds the status of those already looked up, else a zero
// mode) that no run can still be writing, judged against `own`: from the
// last one down, as long as each is such a file. One that a run may still
// write keeps those below it too: so no free name opens between taken
// ones, and a later run, which looks from the first name up to the first
// free one past its own, finds them all.
static void remove_stale_aside_files(const Replacement *replacement, const int *numbers, const struct stat *known,
				     int count, const struct stat &own)
{
	for (int i = count - 1; i >= 0; i--) {
		char name[ASIDE_NAME_MAX + 1];
		make_slot_aside_name(replacement->final_name, numbers[i], name);
		struct stat status = known[i];
		if (status.st_mode == 0 && quick_status(replacement->directory_fd, name, AT_SYMLINK_NOFOLLOW, &status) != 0)
			continue;
		if (!stale_aside_file(status, own))
			return;
		unlinkat(replacement->directory_fd, name, 0);
	}
}

// What makes the new file under an aside name: `make` gives 0 or a new
// descriptor, or -1 with errno set (EEXIST: the name is taken).
typedef int (*MakeUnderName)(int directory_fd, const char *name, void *context);

// Gives the new file an aside name by `make`: the first of the sixteen that
// is free, else a random one. Then removes what killed runs left under the
// names found taken before it and under those taken right after it,
// judged against the new file's time (`own_fd`, or the descriptor `make`
// gave where -1). The result of `make`, or -1 with errno set.
static int take_aside_name(Replacement *replacement, MakeUnderName make, void *context, int own_fd)
{
	int others[ASIDE_SLOTS]; // the numbers of the names found taken
	struct stat known[ASIDE_SLOTS] = {};
	int count = 0;
	int result = -1;
	int number = 0;
	for (; number < ASIDE_SLOTS; number++) {
		make_slot_aside_name(replacement->final_name, number, replacement->aside_name);
		result = make(replacement->directory_fd, replacement->aside_name, context);
		if (result >= 0 || errno != EEXIST)
			break;
		others[count++] = number;
	}
	replacement->slot_name = result >= 0;
	for (int attempt = 0; result < 0 && errno == EEXIST && attempt < RANDOM_NAME_TRIES; attempt++) {
		make_random_aside_name(replacement->final_name, replacement->aside_name);
		result = make(replacement->directory_fd, replacement->aside_name, context);
	}
	if (result < 0)
		return -1;
	replacement->named = 1;
	replacement->named_at = own_clock();
	struct stat own;
	if (quick_file_status(own_fd >= 0 ? own_fd : result, &own) != 0)
		return result;
	for (number++; number < ASIDE_SLOTS; number++) {
		char name[ASIDE_NAME_MAX + 1];
		make_slot_aside_name(replacement->final_name, number, name);
		if (quick_status(replacement->directory_fd, name, AT_SYMLINK_NOFOLLOW, &known[count]) != 0)
			break;
		others[count++] = number;
	}
	remove_stale_aside_files(replacement, others, known, count, own);
	return result;
}

// Links the unnamed file whose /proc path `context` holds under `name`.
static int link_under_name(int directory_fd, const char *name, void *context)
{
	return linkat(AT_FDCWD, static_cast<const char *>(context), directory_fd, name, AT_SYMLINK_FOLLOW);
}

// Makes a new empty file under `name`, for writing, with the mode `context` points to.
static int create_under_name(int directory_fd, const char *name, void *context)
{
	return openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
		      *static_cast<const mode_t *>(context));
}

// Copies the whole of `from` into `to` from its start in 64 KiB writes;
// false when a read or write failed.
static bool copy_content(int from, int to)
{
	for (off_t offset = 0;;) {
		ssize_t n = pread(from, copy_buffer, sizeof copy_buffer, offset);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			return true;
		if (write_all(to, copy_buffer, static_cast<size_t>(n)) != 0)
			return false;
		offset += n;
	}
}

// What the errno `error` of a refused call says of a try.
static TryResult refusal(int error)
{
	if (error == EBUSY || error == ETXTBSY || error == EEXIST || error == EAGAIN || error == EINTR)
		return TRY_HELD;
#if EWOULDBLOCK != EAGAIN
	if (error == EWOULDBLOCK)
		return TRY_HELD;
#endif
	if (error == EIO)
		return TRY_IO_ERROR;
	if (error == ENOSPC || error == EDQUOT)
		return TRY_FAILED;
	return TRY_REFUSED;
}

// The new file of an unnamed or scratch stream, complete, flushed and under
// its aside name at close: TRY_DONE; TRY_REFUSED where no new file can be
// made in the directory; TRY_FAILED for a full disk or an I/O error.
static TryResult finish_new_file(Replacement *replacement, int fd)
{
	if (replacement->kind == UNNAMED_IN_DIRECTORY) {
		if (replacement->old_exists)
			keep_old_attributes(fd, replacement->old_status, replacement->old_held, replacement->old_path);
		char path[DESCRIPTOR_PATH_MAX];
		descriptor_path(fd, path);
		if (!data_on_disk(fd))
			return TRY_FAILED;
		if (take_aside_name(replacement, link_under_name, path, fd) < 0)
			return refusal(errno) == TRY_REFUSED ? TRY_REFUSED : TRY_FAILED;
		return TRY_DONE;
	}
	mode_t mode = creation_mode(replacement->old_exists, replacement->old_status);
	int made = take_aside_name(replacement, create_under_name, &mode, -1);
	if (made < 0)
		return refusal(errno) == TRY_REFUSED ? TRY_REFUSED : TRY_FAILED;
	if (replacement->old_exists)
		keep_old_attributes(made, replacement->old_status, replacement->old_held, replacement->old_path);
	bool complete = copy_content(fd, made) && data_on_disk(made);
	if (close(made) != 0 && errno != EINTR)
		complete = false;
	return complete ? TRY_DONE : TRY_FAILED;
}

// Whether the aside name is still this run's to use: a name of the sixteen
// taken longer ago than the bound may be another run's by now.
static bool aside_name_still_own(const Replacement *replacement)
{
	if (!replacement->slot_name)
		return true;
	struct timespec now = own_clock();
	return now.tv_sec - replacement->named_at.tv_sec < OWN_NAME_SECONDS;
}

// One try of the replace: the new file renamed over the old one.
static TryResult try_replace(void *context)
{
	const Replacement *replacement = static_cast<const Replacement *>(context);
	if (!aside_name_still_own(replacement))
		return TRY_FAILED;
	if (renameat(replacement->directory_fd, replacement->aside_name, replacement->directory_fd,
		     replacement->final_name) == 0)
		return TRY_DONE;
	return errno == ENOENT ? TRY_FAILED : refusal(errno);
}

// Whether `fd` is the plain file that may be rewritten in place: a regular
// file with no other name and its owner's write bit.
static bool plain_file(int fd, struct stat *st)
{
	return fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 && (st->st_mode & S_IWUSR) != 0;
}

// One try of the rewrite in place: the old file cut to 0 bytes and written
// with the new content, as DOS's "w+" does, then flushed; anything but the
// plain file it was stays as it is. It is checked open, then opened again
// to be cut (O_TRUNC, which a mount of an SMB share takes where it fails
// ftruncate) only when that is still the same file.
static TryResult try_rewrite(void *context)
{
	const Replacement *replacement = static_cast<const Replacement *>(context);
	const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
	int checked = openat(replacement->directory_fd, replacement->final_name, flags);
	if (checked < 0)
		return refusal(errno);
	struct stat before, after;
	bool may_write = plain_file(checked, &before);
	close(checked);
	if (!may_write)
		return TRY_REFUSED;
	int from = replacement->source_fd;
	if (from < 0 && aside_name_still_own(replacement))
		from = openat(replacement->directory_fd, replacement->aside_name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (from < 0)
		return TRY_FAILED;
	int old = openat(replacement->directory_fd, replacement->final_name, flags | O_TRUNC);
	TryResult result = old < 0 ? refusal(errno) : TRY_FAILED;
	if (old >= 0 && (!plain_file(old, &after) || after.st_dev != before.st_dev || after.st_ino != before.st_ino))
		result = TRY_REFUSED;
	else if (old >= 0 && copy_content(from, old) && data_on_disk(old))
		result = TRY_DONE;
	if (old >= 0 && close(old) != 0 && errno != EINTR)
		result = TRY_FAILED;
	if (from != replacement->source_fd)
		close(from);
	return result;
}

// Removes the aside file, tried again within the rule's bound while the
// filesystem still counts it open (a FUSE mount lets go of a closed file a
// moment after the close returns, and a share refuses meanwhile) or answers
// with an I/O error.
static void remove_aside_file(const Replacement *replacement)
{
	if (!aside_name_still_own(replacement))
		return;
	for (int number = 1;; number++) {
		if (unlinkat(replacement->directory_fd, replacement->aside_name, 0) == 0 || (errno != EBUSY && errno != EIO))
			return;
		int pause = retry_pause(number);
		if (pause == 0)
			return;
		pause_for(pause);
	}
}

// Closing a stream that replaces a file: the new file, complete, on the disk
// and named, takes the old file's place (replace_rule.h); the new file of
// the rename is closed first, since a mount of an SMB share refuses to
// rename a file this program itself holds open. After a failed write it is
// thrown away, leaving the old file as it was.
int host_close_file(int slot, HostHandle handle, bool written)
{
	int fd = static_cast<int>(handle);
	Replacement *replacement = slot >= 0 && slot < FILE_SLOTS ? &replacements[slot] : nullptr;
	if (replacement == nullptr || !replacement->held)
		return fd < 0 || close(fd) == 0 || errno == EINTR ? 0 : -1;
	TryResult made = written ? TRY_DONE : TRY_FAILED;
	if (replacement->kind == NAMED_FROM_START) {
		if (made == TRY_DONE && replacement->old_exists)
			keep_old_attributes(fd, replacement->old_status, replacement->old_held, replacement->old_path);
		if (made == TRY_DONE && !data_on_disk(fd))
			made = TRY_FAILED;
		if (close(fd) != 0 && errno != EINTR)
			made = TRY_FAILED;
		fd = -1;
	} else {
		if (made == TRY_DONE)
			made = finish_new_file(replacement, fd);
		replacement->source_fd = fd;
	}
	Placed placed = NOT_PLACED;
	if (made != TRY_FAILED) {
		PlaceSteps steps = {made == TRY_DONE ? try_replace : nullptr, replacement->old_exists ? try_rewrite : nullptr,
				    pause_for, replacement};
		placed = place_new_list(steps);
	}
	if (placed == PLACED_BY_REPLACE) {
		replacement->named = 0; // the aside name went with the rename
		rename_on_disk(replacement);
	}
	if (replacement->named)
		remove_aside_file(replacement);
	replacement->named = 0;
	replacement->held = 0;
	if (fd >= 0)
		close(fd);
	if (replacement->old_held >= 0)
		close(replacement->old_held);
	close(replacement->directory_fd);
	return placed != NOT_PLACED ? 0 : -1;
}
