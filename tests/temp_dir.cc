// Real temporary directories and small file helpers for tests.
#include "tests/temp_dir.h"

#include <cstdlib>
#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::string make_temp_dir()
{
	const char *base = getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qel-test.XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	return buffer.data();
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	chmod(path, 0700);
	return remove(path);
}

void remove_tree(const std::string &path)
{
	// Make every directory writable first so that read-only ones can be
	// emptied; never across a mount point, so that a filesystem a test left
	// mounted inside is not emptied through it.
	nftw(path.c_str(), [](const char *p, const struct stat *st, int type, struct FTW *) {
		if (type == FTW_D && !S_ISLNK(st->st_mode))
			chmod(p, 0700);
		return 0;
	}, 16, FTW_PHYS | FTW_MOUNT);
	nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void make_dirs(const std::string &path)
{
	for (size_t i = 1; i <= path.size(); i++)
		if (i == path.size() || path[i] == '/')
			mkdir(path.substr(0, i).c_str(), 0755);
}

std::vector<std::string> list_dir(const std::string &path)
{
	std::vector<std::string> names;
	DIR *dir = opendir(path.c_str());
	if (dir == nullptr)
		return names;
	while (struct dirent *entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	closedir(dir);
	return names;
}

void hand_over(const std::string &path)
{
	if (geteuid() != 0)
		return;
	nftw(path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) {
		return lchown(p, OTHER_USER_ID, OTHER_USER_ID) == 0 ? 0 : 1;
	}, 16, FTW_PHYS);
}

int run_as_ordinary_user(int (*body)(void *), void *context)
{
	pid_t child = fork();
	if (child < 0)
		return -1;
	if (child == 0) {
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(OTHER_USER_ID) != 0 || setuid(OTHER_USER_ID) != 0))
			_exit(125);
		_exit(body(context));
	}
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}
