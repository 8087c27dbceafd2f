// Real temporary directories and small file helpers for the Windows tests.
#include "tests/temp_dir.h"

#include <stdexcept>
#include <windows.h>

std::string make_temp_dir()
{
	char base[MAX_PATH];
	DWORD n = GetTempPathA(sizeof base, base);
	if (n == 0 || n >= sizeof base)
		throw std::runtime_error("GetTempPath failed");
	static unsigned made;
	for (int attempt = 0; attempt < 100; attempt++) {
		std::string path = std::string(base) + "qel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
				   std::to_string(made++);
		if (CreateDirectoryA(path.c_str(), nullptr))
			return path;
	}
	throw std::runtime_error("CreateDirectory failed");
}

void remove_tree(const std::string &path)
{
	WIN32_FIND_DATAA entry;
	HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
	if (search != INVALID_HANDLE_VALUE) {
		do {
			std::string name = entry.cFileName;
			if (name == "." || name == "..")
				continue;
			std::string child = path + "\\" + name;
			SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
			if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
			    !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
				remove_tree(child);
			else if (!DeleteFileA(child.c_str()))
				RemoveDirectoryA(child.c_str());
		} while (FindNextFileA(search, &entry));
		FindClose(search);
	}
	SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
	RemoveDirectoryA(path.c_str());
}

void make_dirs(const std::string &path)
{
	for (size_t i = 3; i <= path.size(); i++)
		if (i == path.size() || path[i] == '/' || path[i] == '\\')
			CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

std::vector<std::string> list_dir(const std::string &path)
{
	std::vector<std::string> names;
	WIN32_FIND_DATAA entry;
	HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
	if (search == INVALID_HANDLE_VALUE)
		return names;
	do {
		std::string name = entry.cFileName;
		if (name != "." && name != "..")
			names.push_back(name);
	} while (FindNextFileA(search, &entry));
	FindClose(search);
	return names;
}
