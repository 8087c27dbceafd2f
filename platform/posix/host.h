// Internals shared by the POSIX stand-in's files; not for the program.
#ifndef QEL_PLATFORM_POSIX_HOST_H
#define QEL_PLATFORM_POSIX_HOST_H

#include "platform/common/start.h"
#include "platform/common/streams.h"

#include <csignal>
#include <cstddef>
#include <sys/stat.h>

// The longest host path the layer builds; a longer one fails as a missing
// directory would.
enum { HOST_PATH_MAX = 4096 };

/// Writes all `length` bytes to `fd`, retrying on EINTR, partial writes and EAGAIN; 0, or -1 on failure.
int write_all(int fd, const void *bytes, size_t length);

/// Makes sure handles 0, 1 and 2 are open, onto /dev/null where one is closed.
void open_standard_handles();

/// Whether `signal_number` was ignored when the program started: the
/// caller's choice (nohup, a script's background job), which stays.
bool ignored_at_start(int signal_number);

/// The signal mask the program was started with.
const sigset_t *signal_mask_at_start();

enum { ASIDE_NAME_MAX = 31, HOST_NAME_MAX_BYTES = 255 };

enum { DESCRIPTOR_PATH_MAX = 32 };

/// "/proc/self/fd/N" for the descriptor `fd` into `path`; true when the
/// host has /proc and it shows the descriptor (a question that reaches no
/// filesystem), so that the file can be reached, or linked, by that path.
bool descriptor_path(int fd, char path[DESCRIPTOR_PATH_MAX]);

// The file a new catalogue replaces, as create_file found it.
struct OldFile {
	bool exists;
	struct stat status;        // not followed through a link, when it exists
	int held;                  // an O_PATH descriptor of it where the host has them, or -1
	char path[HOST_PATH_MAX];  // its host path ("" when too long), for its attributes
};

/// Gives a file stream for `final_name` in `directory_fd` that replaces
/// the file there whole at close, passing on what `old` had; the stream
/// owns `directory_fd` and `old.held` from then on. nullptr when no slot is
/// free, the disk is full, or no new file can be made and there is no old
/// one to rewrite in place (the caller keeps both descriptors then).
Stream *open_replacing_stream(int directory_fd, const char *final_name, const OldFile &old);

/// Gives the new file `fd` what the file it replaces (status `old`, held by
/// `held`, at `old_path`) had: its permission bits, ACL, extended attributes
/// and owner, as far as the run may give them.
void keep_old_attributes(int fd, const struct stat &old, int held, const char *old_path);

/// Removes the aside files of streams still open; for a process about to
/// die, so async-signal-safe.
void discard_aside_files();

/// Notes the child the program waits for (0: none), so that a signal that
/// ends the program passes on to it and it is reaped first.
void note_child(int child);

/// `path` taken from the current directory, however deep, in memory of its
/// own (free it); nullptr when the current directory cannot be had.
char *absolute_path(const char *path);

/// The status of `name` in `directory_fd` (fstatat's arguments and flags)
/// as the filesystem gave it with the look-up itself, without asking it
/// again for attributes the kernel already holds (each a round trip on a
/// network drive); 0, or -1.
int quick_status(int directory_fd, const char *name, int flags, struct stat *st);

/// The status of the open file `fd`, as quick_status() gives one; 0, or -1.
int quick_file_status(int fd, struct stat *st);

// What a look-up found of a path's last component.
struct LastComponent {
	bool hold;         // asked by the caller: hold the entry open (`held`)
	bool found;        // it names an existing entry
	bool has_status;   // `status` is that entry's (not followed through a link)
	struct stat status;
	int held;          // with `hold` and `has_status`: an O_PATH descriptor of it (close it), else -1
};

/// Resolves a DOS path on the current drive to a host path in `host` (size
/// `size`); 0, or -1 when a component is not a DOS name or a directory on the
/// way is missing. With `last_may_be_missing`, a missing last component is
/// kept as given; `*last` (may be nullptr) says whether it was found, and
/// holds the entry open (O_PATH, where the host has it) when `last->hold` asks for it.
int resolve_dos_path(const char *dos_path, char *host, size_t size, bool last_may_be_missing, LastComponent *last);

/// Puts a new random aside name for `final_name` into `name`: a leading dot,
/// the name (at most 12 bytes of it), a dot and eight letters or digits.
void make_random_aside_name(const char *final_name, char name[ASIDE_NAME_MAX + 1]);

// The per-user state files (state_file.cc).

/// The state directory ($XDG_STATE_HOME/qel-dos, else $HOME/.local/state/qel-dos)
/// into `out` (size `size`); false when no home is known or it does not fit.
bool state_directory(char *out, size_t size);

/// Reads the state file `name` into `text`; its length, or -1 when it is
/// missing, unreadable or holds `size` bytes or more.
long read_state_file(const char *name, char *text, size_t size);

/// Replaces the state file `name` by `length` bytes of `text` in one step (a
/// new file, synced, then renamed), making the directory; 0, or -1.
int keep_state_file(const char *name, const char *text, size_t length);

/// Removes the new file of a state file being replaced, where it has a
/// name; for a process about to die, so async-signal-safe.
void discard_state_file_aside();

/// The file the last keep_state_file() failed on, and in `*error` the errno
/// of the failure; "" and 0 when no home is known.
const char *failed_state_file(int *error);

#endif
