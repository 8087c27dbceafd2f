// The current DOS drive on the host: its root is DOS_ROOT (unset or empty:
// "/"), "/" and "\" both separate path components, and each component is
// looked up as given, then in capitals, then without regard to ASCII letter
// case among the names DOS can see. The DOS current directory is the process's own
// working directory, so a child interpreter starts in it.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/dos_path.h"
#include "platform/posix/host.h"
#include "platform/posix/host_features.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#if HAVE_STATX
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

// The drive root could not be made absolute: paths from it fail.
static bool drive_root_lost;

// Appends "/" and `component` to the host path of `length` bytes; false when it does not fit.
static bool append_component(char *host, size_t size, size_t *length, const char *component, size_t n)
{
	bool needs_slash = *length > 0 && host[*length - 1] != '/';
	if (*length + (needs_slash ? 1 : 0) + n + 1 > size)
		return false;
	if (needs_slash)
		host[(*length)++] = '/';
	memcpy(host + *length, component, n);
	*length += n;
	host[*length] = '\0';
	return true;
}

#if HAVE_STATX
// The status statx gave, as a struct stat.
static void take_statx(const struct statx &found, struct stat *st)
{
	*st = {};
	st->st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
	st->st_ino = found.stx_ino;
	st->st_mode = found.stx_mode;
	st->st_nlink = found.stx_nlink;
	st->st_uid = found.stx_uid;
	st->st_gid = found.stx_gid;
	st->st_size = static_cast<off_t>(found.stx_size);
	st->st_mtim.tv_sec = static_cast<time_t>(found.stx_mtime.tv_sec);
	st->st_mtim.tv_nsec = static_cast<long>(found.stx_mtime.tv_nsec);
}

int quick_status(int directory_fd, const char *name, int flags, struct stat *st)
{
	struct statx found;
	if (statx(directory_fd, name, flags | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &found) != 0)
		return -1;
	take_statx(found, st);
	return 0;
}

int quick_file_status(int fd, struct stat *st)
{
	struct statx found;
	if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &found) != 0)
		return -1;
	take_statx(found, st);
	return 0;
}
#else
int quick_status(int directory_fd, const char *name, int flags, struct stat *st)
{
	return fstatat(directory_fd, name, st, flags);
}

int quick_file_status(int fd, struct stat *st)
{
	return fstat(fd, st);
}
#endif

// Whether `directory`/`name` exists, without following a link, with its
// status in `st` and, where `held` is not nullptr, an O_PATH descriptor of
// it in `*held`; a path too long for the host counts as missing. Needs only
// search permission.
static bool entry_exists(const char *directory, const char *name, struct stat *st, int *held)
{
	char path[HOST_PATH_MAX];
	int n = snprintf(path, sizeof path, "%s/%s", directory[0] == '\0' ? "." : directory, name);
	if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
		return false;
#if HAVE_O_PATH
	if (held != nullptr) {
		// One look-up gives both the entry and its status.
		*held = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		if (*held >= 0 && quick_file_status(*held, st) == 0)
			return true;
		if (*held >= 0)
			close(*held);
		*held = -1;
		return false;
	}
#else
	if (held != nullptr)
		*held = -1;
#endif
	return quick_status(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, st) == 0;
}

// Finds the entry of directory `host` whose name is `component` as given or,
// failing that, the same without regard to case; its host name goes to
// `found`. The spelling as given and the capital one are tried first, so a
// directory that can be searched but not read still serves them; the
// directory is read only when neither exists. With `capitals_first` the
// capital spelling, the one DOS writes, wins over the one given. The
// entry's status goes to `*last` when a stat gave it, and with `hold` an
// O_PATH descriptor of it too.
static bool find_component(const char *host, const char *component, bool capitals_first,
			   char found[DOS_NAME_MAX + 1], LastComponent *last, bool hold)
{
	char capitals[DOS_NAME_MAX + 1];
	capital_name(component, capitals);
	const char *spellings[] = {capitals_first ? capitals : component, capitals_first ? component : capitals};
	int tries = strcmp(capitals, component) == 0 ? 1 : 2;
	for (int i = 0; i < tries; i++) {
		struct stat st;
		int held = -1;
		if (entry_exists(host, spellings[i], &st, hold ? &held : nullptr)) {
			strcpy(found, spellings[i]);
			if (last != nullptr) {
				last->has_status = true;
				last->status = st;
				last->held = held;
			}
			return true;
		}
	}
	DIR *dir = opendir(host[0] == '\0' ? "." : host);
	if (dir == nullptr)
		return false;
	bool matched = false;
	while (struct dirent *entry = readdir(dir)) {
		if (is_dos_name(entry->d_name) && same_name_folded(entry->d_name, component)) {
			strcpy(found, entry->d_name);
			matched = true;
			break;
		}
	}
	closedir(dir);
	return matched;
}

// Puts the DOS path `dos_path` together as a host path in `host` (size
// `size`), each component as given or, with `look_up`, as the drive holds it
// (find_component); 0, or -1 as resolve_dos_path says.
static int build_host_path(const char *dos_path, char *host, size_t size, bool look_up, bool last_may_be_missing,
			   LastComponent *last)
{
	size_t length = 0;
	size_t root_length = 0;
	host[0] = '\0';
	if (is_path_separator(dos_path[0])) {
		if (drive_root_lost)
			return -1;
		const char *root = getenv("DOS_ROOT");
		if (root == nullptr || root[0] == '\0')
			root = "/";
		length = strlen(root);
		while (length > 1 && root[length - 1] == '/')
			length--;
		if (length + 1 > size)
			return -1;
		memcpy(host, root, length);
		host[length] = '\0';
		root_length = length;
	}
	bool hold = last != nullptr && last->hold;
	if (last != nullptr) {
		last->found = true;
		last->has_status = false;
		last->held = -1;
	}
	const char *p = dos_path;
	for (PathComponent component = next_component(&p); component.kind != COMPONENT_END;
	     component = next_component(&p)) {
		if (component.kind == COMPONENT_INVALID)
			return -1;
		if (component.kind == COMPONENT_HERE)
			continue;
		if (component.kind == COMPONENT_UP) {
			if (is_path_separator(dos_path[0])) {
				// Up from the drive root fails, as on DOS; else drop the last component.
				if (length <= root_length)
					return -1;
				while (length > root_length && host[length - 1] != '/')
					length--;
				if (length > root_length && length > 1)
					length--;
				host[length] = '\0';
				continue;
			}
			if (!append_component(host, size, &length, "..", 2))
				return -1;
			continue;
		}
		const char *name = component.name;
		size_t n = strlen(name);
		bool is_last = component.is_last;
		char found[DOS_NAME_MAX + 1];
		if (!look_up) {
			if (!append_component(host, size, &length, name, n))
				return -1;
		} else if (find_component(host, name, is_last && last_may_be_missing, found, is_last ? last : nullptr,
					  is_last && hold)) {
			if (!append_component(host, size, &length, found, strlen(found)))
				return -1;
		} else if (is_last && last_may_be_missing) {
			if (!append_component(host, size, &length, name, n))
				return -1;
			if (last != nullptr)
				last->found = false;
		} else {
			return -1;
		}
	}
	if (length == 0 && !append_component(host, size, &length, ".", 1))
		return -1;
	return 0;
}

int resolve_dos_path(const char *dos_path, char *host, size_t size, bool last_may_be_missing, LastComponent *last)
{
	return build_host_path(dos_path, host, size, true, last_may_be_missing, last);
}

char *absolute_path(const char *path)
{
	if (path[0] == '/')
		return strdup(path);
	for (size_t size = 4096; size <= (1u << 24); size *= 2) {
		char *joined = static_cast<char *>(malloc(size + strlen(path) + 2));
		if (joined == nullptr)
			return nullptr;
		if (getcwd(joined, size) != nullptr) {
			size_t length = strlen(joined);
			if (length > 0 && joined[length - 1] != '/')
				joined[length++] = '/';
			strcpy(joined + length, path);
			return joined;
		}
		free(joined);
		if (errno != ERANGE)
			return nullptr;
	}
	return nullptr;
}

// A relative DOS_ROOT is taken from the directory current at start, however
// deep; when that cannot be had, paths from the root fail as a missing
// directory would rather than lead somewhere else once the directory moves.
void fix_drive_root()
{
	const char *root = getenv("DOS_ROOT");
	if (root == nullptr || root[0] == '\0' || root[0] == '/')
		return;
	char *absolute = absolute_path(root);
	if (absolute == nullptr || setenv("DOS_ROOT", absolute, 1) != 0)
		drive_root_lost = true;
	free(absolute);
}

// Each component as given is tried first, so a path spelt as the drive
// holds it is entered at once, without a look-up per component (each a
// round trip on a network drive); otherwise the path is looked up.
int change_directory(const char *path)
{
	char host[HOST_PATH_MAX];
	if (build_host_path(path, host, sizeof host, false, false, nullptr) == 0 && chdir(host) == 0)
		return 0;
	if (resolve_dos_path(path, host, sizeof host, false, nullptr) != 0)
		return -1;
	return chdir(host) == 0 ? 0 : -1;
}
