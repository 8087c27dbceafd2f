// Real temporary directories for platform and end-to-end tests.
#ifndef QEL_TESTS_TEMP_DIR_H
#define QEL_TESTS_TEMP_DIR_H

#include <string>
#include <vector>

/// Makes a new empty directory under $TMPDIR (or /tmp); its path.
std::string make_temp_dir();

/// Removes `path` and everything below it.
void remove_tree(const std::string &path);

/// Makes `path` and its parents.
void make_dirs(const std::string &path);

/// Writes `contents` to the file `path`, replacing it.
void write_file(const std::string &path, const std::string &contents = "");

/// The contents of the file `path`, or "<missing>".
std::string read_file(const std::string &path);

/// The names in directory `path`, in the host's directory order, without "." and "..".
std::vector<std::string> list_dir(const std::string &path);

// The user that tests run programs as when the suite itself runs as root,
// so that permissions are checked as they would be for a person: nobody.
enum { OTHER_USER_ID = 65534 };

/// Gives `path` and everything below it to OTHER_USER_ID when running as
/// root (so a program run as that user owns them); does nothing otherwise.
void hand_over(const std::string &path);

/// Runs `body` in a child process, as OTHER_USER_ID when running as root,
/// else as this user; the child's exit status, or -1 when it did not exit.
int run_as_ordinary_user(int (*body)(void *), void *context);

/// A temporary directory removed when the test ends.
struct TempDir {
	std::string path;
	TempDir() : path(make_temp_dir()) {}
	~TempDir() { remove_tree(path); }
	std::string operator/(const std::string &name) const { return path + "/" + name; }
};

#endif
