// File searches (INT 21h 4Eh, 4Fh) and file creation ("w+") on Windows.
// A search walks FindFirstFileW/FindNextFileW over the whole directory and
// matches DOS wild cards itself. An entry is seen by its own name when that
// is a DOS name in the OEM code page, else by its 8.3 short name where the
// volume keeps one, else not at all. The attributes are the ones Windows
// keeps: read-only, hidden, system, directory, archive.
//
// A created file is written to a new hidden file in the same directory and
// takes the catalogue's name in one step at close (ReplaceFileW, which keeps
// the old file's attributes, else MoveFileExW), so a reader sees the old
// catalogue or the new one, whole.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/search.h"
#include "platform/win32/host.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

enum { FILE_SLOTS = 20 };

// The host's search of each search slot: its handle and the entry found
// but not yet looked at.
struct Search {
	HANDLE handle;
	bool has_entry;
	WIN32_FIND_DATAW entry;
};
static Search searches[SEARCH_SLOTS];

// What a file stream will become at close: the new file's path and the
// catalogue's, and whether a catalogue stood there before.
struct Replacement {
	wchar_t temporary[HOST_PATH_MAX];
	wchar_t target[HOST_PATH_MAX];
	bool target_exists;
	DWORD target_attributes;
	volatile LONG open;  // the new file's handle is open
	HANDLE handle;
};
static Replacement replacements[FILE_SLOTS];

void host_end_search(int slot)
{
	FindClose(searches[slot].handle);
	searches[slot].handle = nullptr;
}

// The name DOS sees for `entry` into `out`: its own name when that is a DOS
// name in the OEM code page, else its short name when it has one; false
// when DOS cannot see it.
static bool dos_name_of(const WIN32_FIND_DATAW &entry, char out[DOS_NAME_MAX + 1])
{
	char name[MAX_PATH * 2];
	if (oem_name(entry.cFileName, name, sizeof name) && is_dos_name(name)) {
		capital_name(name, out);
		return true;
	}
	if (entry.cAlternateFileName[0] != L'\0' && oem_name(entry.cAlternateFileName, name, sizeof name) &&
	    is_dos_name(name)) {
		capital_name(name, out);
		return true;
	}
	return false;
}

// The DOS attribute of an entry, from the attributes Windows keeps.
static unsigned char entry_attribute(DWORD attributes)
{
	unsigned char attribute = 0;
	if (attributes & FILE_ATTRIBUTE_READONLY)
		attribute |= ATTR_READ_ONLY;
	if (attributes & FILE_ATTRIBUTE_HIDDEN)
		attribute |= ATTR_HIDDEN;
	if (attributes & FILE_ATTRIBUTE_SYSTEM)
		attribute |= ATTR_SYSTEM;
	if (attributes & FILE_ATTRIBUTE_DIRECTORY)
		attribute |= ATTR_DIRECTORY;
	if (attributes & FILE_ATTRIBUTE_ARCHIVE)
		attribute |= ATTR_ARCHIVE;
	return attribute;
}

int find_next(FindRecord *record)
{
	int slot = held_search_slot(record);
	if (slot < 0)
		return -1;
	Search *search = &searches[slot];
	for (; search->has_entry; search->has_entry = FindNextFileW(search->handle, &search->entry) != 0) {
		char name[DOS_NAME_MAX + 1];
		if (!dos_name_of(search->entry, name) || !name_matches(record, name))
			continue;
		unsigned char attribute = entry_attribute(search->entry.dwFileAttributes);
		if (!attribute_matches(record, attribute))
			continue;
		search->has_entry = FindNextFileW(search->handle, &search->entry) != 0;
		report_match(record, name, attribute);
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
	wchar_t host[HOST_PATH_MAX];
	if (resolve_dos_path(dos_directory, host, HOST_PATH_MAX) != 0)
		return -1;
	size_t length = wcslen(host);
	if (length + 3 > HOST_PATH_MAX)
		return -1;
	if (host[length - 1] != L'\\')
		host[length++] = L'\\';
	host[length++] = L'*';
	host[length] = L'\0';
	WIN32_FIND_DATAW first;
	HANDLE handle = FindFirstFileW(host, &first);
	if (handle == INVALID_HANDLE_VALUE)
		return -1;
	int slot = claim_search_slot(record);
	if (slot < 0) {
		FindClose(handle);
		return -1;
	}
	searches[slot] = Search{handle, true, first};
	return find_next(record);
}

// Whether the existing entry at `host` may be replaced, as DOS would let a
// program open it for writing: a regular file that is not read-only, not a
// directory, not a device and not a reparse point (a link is never written
// through). Its attributes go to `*attributes`.
static bool may_replace(const wchar_t *host, DWORD *attributes)
{
	DWORD found = GetFileAttributesW(host);
	if (found == INVALID_FILE_ATTRIBUTES ||
	    (found & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
		      FILE_ATTRIBUTE_DEVICE)) != 0)
		return false;
	HANDLE handle = CreateFileW(host, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (handle == INVALID_HANDLE_VALUE)
		return false;
	bool is_disk_file = GetFileType(handle) == FILE_TYPE_DISK;
	CloseHandle(handle);
	*attributes = found;
	return is_disk_file;
}

// The length of the directory part of host path `path`, its last separator included.
static size_t directory_length(const wchar_t *path)
{
	size_t length = wcslen(path);
	while (length > 0 && path[length - 1] != L'\\')
		length--;
	return length;
}

// The new file for the catalogue `target`, beside it: a hidden name that no
// DOS name can be, so no search sees it. Its path goes to `temporary`.
static HANDLE create_temporary(const wchar_t *target, wchar_t *temporary)
{
	static unsigned made;
	size_t directory = directory_length(target);
	wchar_t name[64];
	_snwprintf(name, 64, L".~qel-%lu-%u.tmp", GetCurrentProcessId(), made++);
	name[63] = L'\0';
	if (directory + wcslen(name) + 1 > HOST_PATH_MAX)
		return INVALID_HANDLE_VALUE;
	wmemcpy(temporary, target, directory);
	wcscpy(temporary + directory, name);
	for (int attempt = 0; attempt < 2; attempt++) {
		HANDLE handle = CreateFileW(temporary, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
					    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, nullptr);
		if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
			return handle;
		DeleteFileW(temporary); // left by an earlier process of the same number
	}
	return INVALID_HANDLE_VALUE;
}

// Puts the spelling the directory keeps for the existing entry `target`
// into its last component, so that the replacement keeps the old name's
// letter case; false when the entry is gone.
static bool use_stored_spelling(wchar_t *target)
{
	WIN32_FIND_DATAW entry;
	HANDLE search = FindFirstFileW(target, &entry);
	if (search == INVALID_HANDLE_VALUE)
		return false;
	FindClose(search);
	size_t directory = directory_length(target);
	if (directory + wcslen(entry.cFileName) + 1 > HOST_PATH_MAX)
		return false;
	wcscpy(target + directory, entry.cFileName);
	return true;
}

Stream *create_file(const char *name)
{
	wchar_t target[HOST_PATH_MAX];
	if (resolve_dos_path(name, target, HOST_PATH_MAX) != 0)
		return nullptr;
	bool exists = GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
	DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
	if (exists && (!may_replace(target, &attributes) || !use_stored_spelling(target)))
		return nullptr;
	wchar_t temporary[HOST_PATH_MAX];
	HANDLE handle = create_temporary(target, temporary);
	if (handle == INVALID_HANDLE_VALUE)
		return nullptr;
	Stream *stream = open_stream(reinterpret_cast<HostHandle>(handle));
	if (stream == nullptr) {
		CloseHandle(handle);
		DeleteFileW(temporary);
		return nullptr;
	}
	Replacement *replacement = &replacements[stream_slot(stream)];
	wcscpy(replacement->temporary, temporary);
	wcscpy(replacement->target, target);
	replacement->target_exists = exists;
	replacement->target_attributes = attributes;
	replacement->handle = handle;
	InterlockedExchange(&replacement->open, 1);
	return stream;
}

// Puts the written new file in the catalogue's place in one step. The old
// file's attributes are kept; a new catalogue is an ordinary file.
static bool replace_target(const Replacement &replacement)
{
	if (!SetFileAttributesW(replacement.temporary, replacement.target_attributes))
		return false;
	if (replacement.target_exists &&
	    ReplaceFileW(replacement.target, replacement.temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
			 nullptr))
		return true;
	return MoveFileExW(replacement.temporary, replacement.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void discard_open_catalogues()
{
	for (Replacement &replacement : replacements) {
		if (InterlockedCompareExchange(&replacement.open, 0, 1) != 1)
			continue;
		FILE_DISPOSITION_INFO disposition = {TRUE};
		SetFileInformationByHandle(replacement.handle, FileDispositionInfo, &disposition, sizeof disposition);
	}
}

int host_close_file(int slot, HostHandle handle, bool written)
{
	if (slot >= 0 && slot < FILE_SLOTS)
		InterlockedExchange(&replacements[slot].open, 0);
	bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
	if (slot < 0 || slot >= FILE_SLOTS || replacements[slot].temporary[0] == L'\0')
		return closed ? 0 : -1;
	Replacement *replacement = &replacements[slot];
	// A catalogue whose writing failed is dropped: the old one stays whole.
	bool replaced = closed && written && replace_target(*replacement);
	if (!replaced)
		DeleteFileW(replacement->temporary);
	replacement->temporary[0] = L'\0';
	return replaced ? 0 : -1;
}
