// File searches (INT 21h 4Eh, 4Fh) and file creation ("w+") on Windows.
// A search walks FindFirstFileW/FindNextFileW over the whole directory and
// says what each entry is: its own name when that is a DOS name in the OEM
// code page, else its 8.3 short name where the volume keeps one, else
// nothing; and the attributes Windows keeps: read-only, hidden, system,
// directory, archive. What is listed is decided in common (search.h): DOS
// wild cards, the search attribute, and each DOS name once per search
// (listed_names.h), from what the search has listed and nothing else.
//
// A created file is written to a new hidden file in the same directory,
// marked to go when its handle closes, so that a process that dies while
// writing leaves nothing behind. At close it is flushed to the disk, the
// mark is cleared and it takes the catalogue's name in one step
// (ReplaceFileW, which keeps the old file's attributes, else MoveFileExW),
// so a reader sees the old catalogue or the new one, whole, and after a
// crash the catalogue holds one or the other. Where another program holds
// the old catalogue open without letting it be deleted (as every C fopen
// does), the replace is tried again for a short moment and then the old
// catalogue is rewritten in place, opened with read and write sharing, but
// only when it is a plain file with no other name.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/search.h"
#include "platform/win32/host.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

enum {
	FILE_SLOTS = 20,
	BUSY_TRIES = 10,    // replaces tried while another program holds the catalogue...
	BUSY_PAUSE_MS = 20, // ...this far apart: 0.2 s in all
	COPY_BUFFER = 4096,
};

// The host's search of each search slot: its handle, the entry found but
// not yet looked at, and the DOS name of the last one read.
struct Search {
	HANDLE handle;
	bool has_entry;
	WIN32_FIND_DATAW entry;
	char name[MAX_PATH * 2];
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
	bool marked;         // the new file goes when its handle closes
};
static Replacement replacements[FILE_SLOTS];

void host_end_search(int slot)
{
	FindClose(searches[slot].handle);
	searches[slot].handle = nullptr;
}

// The name DOS sees for `entry`, in the OEM code page, into `name`: its own
// name when that is a DOS name there, else its short name when it has one;
// false when it has neither.
static bool dos_name_of(const WIN32_FIND_DATAW &entry, char *name, size_t size)
{
	if (oem_name(entry.cFileName, name, size) && is_dos_name(name))
		return true;
	return entry.cAlternateFileName[0] != L'\0' && oem_name(entry.cAlternateFileName, name, size);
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

// The next entry of the search in `slot` that DOS sees: its name and its
// attributes.
static bool read_entry(int slot, HostEntry *entry)
{
	Search *search = &searches[slot];
	while (search->has_entry) {
		bool seen = dos_name_of(search->entry, search->name, sizeof search->name);
		unsigned char attribute = entry_attribute(search->entry.dwFileAttributes);
		search->has_entry = FindNextFileW(search->handle, &search->entry) != 0;
		if (seen) {
			*entry = {search->name, attribute, nullptr};
			return true;
		}
	}
	return false;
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
	Search *search = &searches[slot];
	search->handle = handle;
	search->has_entry = true;
	search->entry = first;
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

// Marks the open file `handle` to go when its last handle closes, or takes
// the mark back; false when the file system refuses.
static bool set_delete_on_close(HANDLE handle, bool delete_it)
{
	FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(delete_it ? TRUE : FALSE)};
	return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The new file for the catalogue `target`, beside it: a hidden name that no
// DOS name can be, so no search sees it, marked to go when its handle
// closes (`*marked`: the file system took the mark). Its path goes to `temporary`.
static HANDLE create_temporary(const wchar_t *target, wchar_t *temporary, bool *marked)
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
		HANDLE handle = CreateFileW(temporary, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
					    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, nullptr);
		if (handle != INVALID_HANDLE_VALUE) {
			*marked = set_delete_on_close(handle, true);
			return handle;
		}
		if (GetLastError() != ERROR_FILE_EXISTS)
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
	bool marked = false;
	HANDLE handle = create_temporary(target, temporary, &marked);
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
	replacement->marked = marked;
	InterlockedExchange(&replacement->open, 1);
	return stream;
}

// Whether a replace failed because another program holds the catalogue
// open without letting it be deleted or renamed.
static bool held_by_another_program(DWORD error)
{
	return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
	       error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Puts the written new file in the catalogue's place in one step. The old
// file's attributes are kept; a new catalogue is an ordinary file.
static bool replace_target(const Replacement &replacement, DWORD *error)
{
	if (!SetFileAttributesW(replacement.temporary, replacement.target_attributes)) {
		*error = GetLastError();
		return false;
	}
	if (replacement.target_exists &&
	    ReplaceFileW(replacement.target, replacement.temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
			 nullptr))
		return true;
	if (MoveFileExW(replacement.temporary, replacement.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return true;
	*error = GetLastError();
	return false;
}

// Copies the whole new file `from` into `to`; false when a read or write failed.
static bool copy_content(HANDLE from, HANDLE to)
{
	char buffer[COPY_BUFFER];
	for (;;) {
		DWORD n = 0;
		if (!ReadFile(from, buffer, sizeof buffer, &n, nullptr))
			return false;
		if (n == 0)
			return true;
		if (host_write(reinterpret_cast<HostHandle>(to), buffer, n) != 0)
			return false;
	}
}

// Rewrites the old catalogue in place with the new file's content, cut to
// 0 bytes first, as DOS's "w+" does; opened with read and write sharing, so
// readers may keep it open. Only a plain file on disk with no other name,
// not read-only and not a link, is written; anything else stays as it was.
static bool rewrite_in_place(const Replacement &replacement)
{
	HANDLE from = CreateFileW(replacement.temporary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
				  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
	if (from == INVALID_HANDLE_VALUE)
		return false;
	HANDLE to = CreateFileW(replacement.target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
				OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	BY_HANDLE_FILE_INFORMATION info;
	bool written = to != INVALID_HANDLE_VALUE && GetFileType(to) == FILE_TYPE_DISK &&
		       GetFileInformationByHandle(to, &info) && info.nNumberOfLinks == 1 &&
		       (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
						 FILE_ATTRIBUTE_READONLY)) == 0 &&
		       SetEndOfFile(to) && copy_content(from, to) && FlushFileBuffers(to);
	if (to != INVALID_HANDLE_VALUE)
		CloseHandle(to);
	CloseHandle(from);
	return written;
}

// Replace, tried again for a short moment while another program holds the
// catalogue, then in place.
static bool put_in_place(const Replacement &replacement)
{
	for (int attempt = 0; attempt < BUSY_TRIES; attempt++) {
		DWORD error = 0;
		if (replace_target(replacement, &error))
			return true;
		if (!held_by_another_program(error))
			return false;
		Sleep(BUSY_PAUSE_MS);
	}
	return replacement.target_exists && rewrite_in_place(replacement);
}

void discard_open_catalogues()
{
	for (Replacement &replacement : replacements)
		if (InterlockedCompareExchange(&replacement.open, 0, 1) == 1)
			set_delete_on_close(replacement.handle, true);
}

// Closing a catalogue: a whole new file, flushed to the disk, loses its
// mark and takes the catalogue's place; one whose writing failed goes with
// its handle, leaving the old catalogue whole.
int host_close_file(int slot, HostHandle handle, bool written)
{
	HANDLE file = reinterpret_cast<HANDLE>(handle);
	if (slot < 0 || slot >= FILE_SLOTS || replacements[slot].temporary[0] == L'\0')
		return CloseHandle(file) ? 0 : -1;
	Replacement *replacement = &replacements[slot];
	bool discarded = InterlockedExchange(&replacement->open, 0) == 0; // by a console event
	bool kept = written && !discarded && FlushFileBuffers(file) && (!replacement->marked || set_delete_on_close(file, false));
	bool replaced = CloseHandle(file) && kept && put_in_place(*replacement);
	DeleteFileW(replacement->temporary); // a new file not put in place, or left by a rewrite in place
	replacement->temporary[0] = L'\0';
	return replaced ? 0 : -1;
}
