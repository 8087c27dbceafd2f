// The per-user state files of the emulated machine (the clock's offset, the
// directory the last run ended in) in $XDG_STATE_HOME/qel-dos, else
// $HOME/.local/state/qel-dos: where they live, how one is read, and how one
// is replaced whole.
//
// A new content goes to a new file in the state directory (mode 0600),
// written, synced, named and renamed over the old file in one step. Where
// the host and the filesystem allow, the new file has no name until it is
// complete (O_TMPFILE), so not even a hard kill leaves it behind; elsewhere
// it has a hidden aside name (".clock.k3Xq9zPw") from the start. A fatal
// signal removes an aside name still standing.
#include "platform/posix/host.h"
#include "platform/posix/host_features.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The aside name of the new state file while it stands (a fatal signal removes it).
static volatile sig_atomic_t aside_named;
static int aside_directory_fd = -1;
static char aside_name[ASIDE_NAME_MAX + 1];

// The file the last replacement failed on and errno then ("" and 0 when no
// home is known).
static char failed_path[HOST_PATH_MAX];
static int failed_errno;

bool state_directory(char *out, size_t size)
{
	const char *state_home = getenv("XDG_STATE_HOME");
	int n;
	if (state_home != nullptr && state_home[0] == '/') {
		n = snprintf(out, size, "%s/qel-dos", state_home);
	} else {
		// A relative HOME would put the state in whatever directory is
		// current, a data directory others fill: the user's home from the
		// password database serves instead.
		const char *home = getenv("HOME");
		if (home == nullptr || home[0] != '/') {
			struct passwd *user = getpwuid(getuid());
			home = user != nullptr ? user->pw_dir : nullptr;
		}
		if (home == nullptr || home[0] != '/')
			return false;
		n = snprintf(out, size, "%s/.local/state/qel-dos", home);
	}
	return n > 0 && static_cast<size_t>(n) < size;
}

// The path of `name` in the state directory into `out`.
static bool state_path(const char *name, char *out, size_t size)
{
	char directory[HOST_PATH_MAX];
	if (!state_directory(directory, sizeof directory))
		return false;
	int n = snprintf(out, size, "%s/%s", directory, name);
	return n > 0 && static_cast<size_t>(n) < size;
}

long read_state_file(const char *name, char *text, size_t size)
{
	char path[HOST_PATH_MAX];
	if (!state_path(name, path, sizeof path))
		return -1;
	int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	size_t length = 0;
	ssize_t n;
	while (length < size && ((n = read(fd, text + length, size - length)) > 0 || (n < 0 && errno == EINTR)))
		if (n > 0)
			length += static_cast<size_t>(n);
	close(fd);
	return length < size ? static_cast<long>(length) : -1;
}

// Makes `path` and its parents as directories (mode 0700 for new ones).
static bool make_directories(char *path)
{
	for (char *p = path + 1; *p != '\0'; p++) {
		if (*p != '/')
			continue;
		*p = '\0';
		bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
		*p = '/';
		if (!made)
			return false;
	}
	return mkdir(path, 0700) == 0 || errno == EEXIST;
}

// Notes `path` and errno as the failure of a replacement; -1.
static int note_failure(const char *path)
{
	failed_errno = errno;
	snprintf(failed_path, sizeof failed_path, "%s", path);
	return -1;
}

// A new, empty file (mode 0600) in `directory_fd` for the state file
// `name`: without a name where the filesystem allows (*named false), else
// under a random aside name, noted for a fatal signal before it stands;
// -1 when none can be made.
static int make_state_file(int directory_fd, const char *name, bool *named)
{
#if HAVE_O_TMPFILE
	int unnamed = openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0600);
	char path[DESCRIPTOR_PATH_MAX];
	if (unnamed >= 0 && descriptor_path(unnamed, path)) {
		*named = false;
		return unnamed;
	}
	if (unnamed >= 0)
		close(unnamed);
#endif
	*named = true;
	for (int attempt = 0; attempt < 100; attempt++) {
		make_random_aside_name(name, aside_name);
		aside_named = 1;
		int fd = openat(directory_fd, aside_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
				0600);
		if (fd >= 0)
			return fd;
		aside_named = 0;
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

// Gives the complete unnamed file `fd` an aside name in `directory_fd`,
// noted for a fatal signal before it stands; false when it cannot be named.
static bool name_new_state_file(int directory_fd, const char *name, int fd)
{
	char path[DESCRIPTOR_PATH_MAX];
	if (!descriptor_path(fd, path))
		return false;
	for (int attempt = 0; attempt < 100; attempt++) {
		make_random_aside_name(name, aside_name);
		aside_named = 1;
		if (linkat(AT_FDCWD, path, directory_fd, aside_name, AT_SYMLINK_FOLLOW) == 0)
			return true;
		aside_named = 0;
		if (errno != EEXIST)
			return false;
	}
	return false;
}

// Replaces `name` in `directory_fd` by the `length` bytes of `text`; false,
// with errno from the step that failed, when the old file stays.
static bool replace_state_file(int directory_fd, const char *name, const char *text, size_t length)
{
	aside_directory_fd = directory_fd;
	bool named;
	int fd = make_state_file(directory_fd, name, &named);
	if (fd < 0)
		return false;
	bool kept = write_all(fd, text, length) == 0 && fsync(fd) == 0 &&
		    (named || name_new_state_file(directory_fd, name, fd));
	int error = errno;
	if (close(fd) != 0 && errno != EINTR && kept) {
		kept = false;
		error = errno;
	}
	if (kept && renameat(directory_fd, aside_name, directory_fd, name) != 0) {
		kept = false;
		error = errno;
	}
	if (!kept && aside_named)
		unlinkat(directory_fd, aside_name, 0);
	aside_named = 0;
	errno = error;
	return kept;
}

int keep_state_file(const char *name, const char *text, size_t length)
{
	char directory[HOST_PATH_MAX];
	char path[HOST_PATH_MAX];
	if (!state_directory(directory, sizeof directory)) {
		failed_path[0] = '\0';
		failed_errno = 0;
		return -1;
	}
	int n = snprintf(path, sizeof path, "%s/%s", directory, name);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
		errno = ENAMETOOLONG;
		return note_failure(directory);
	}
	if (!make_directories(directory))
		return note_failure(directory);
	int directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory_fd < 0)
		return note_failure(directory);
	bool kept = replace_state_file(directory_fd, name, text, length);
	if (!kept)
		note_failure(path);
	close(directory_fd);
	return kept ? 0 : -1;
}

void discard_state_file_aside()
{
	if (aside_named)
		unlinkat(aside_directory_fd, aside_name, 0);
}

const char *failed_state_file(int *error)
{
	*error = failed_errno;
	return failed_path;
}
