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
// (ReplaceFileW, else MoveFileExW) with the old file's attributes and the
// archive bit, so a reader sees the old catalogue or the new one, whole,
// and after a crash the catalogue holds one or the other. Where the
// replace cannot be done (another program holds the old catalogue open
// without letting it be deleted, as every C fopen does) or no new file can
// be made in the folder, the old catalogue is rewritten in place, opened
// with read and write sharing, but only when it is a plain file with no
// other name; where neither can be done yet (a reader that lets nobody
// write) both are tried again with back-off (replace_rule.h). Of twins in
// a folder that keeps letter case, the capital spelling is the one written.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/replace_rule.h"
#include "platform/common/search.h"
#include "platform/win32/host.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

enum { FILE_SLOTS = 20, COPY_BUFFER = 64 * 1024 };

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
	bool scratch;        // no new file could be made in the folder: `temporary` is a scratch file elsewhere
};
static Replacement replacements[FILE_SLOTS];

static char copy_buffer[COPY_BUFFER];

// Pauses for `milliseconds`.
static void pause_for(int milliseconds)
{
	Sleep(static_cast<DWORD>(milliseconds));
}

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

// A new hidden file in the folder `directory` (with its separator), named
// `.~qel-PID-N.tmp` (no DOS name, so no search sees it) and marked to go
// when its handle closes (`*marked`: the file system took the mark). Its
// path goes to `temporary`; INVALID_HANDLE_VALUE with the error set when
// none can be made.
static HANDLE create_temporary(const wchar_t *directory, size_t length, wchar_t *temporary, bool *marked)
{
	static unsigned made;
	wchar_t name[64];
	_snwprintf(name, 64, L".~qel-%lu-%u.tmp", GetCurrentProcessId(), made++);
	name[63] = L'\0';
	if (length + wcslen(name) + 1 > HOST_PATH_MAX) {
		SetLastError(ERROR_FILENAME_EXCED_RANGE);
		return INVALID_HANDLE_VALUE;
	}
	wmemcpy(temporary, directory, length);
	wcscpy(temporary + length, name);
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

// Whether a failed creation (error `error`) is a full disk or an I/O error,
// after which the old catalogue stays whole.
static bool disk_failure(DWORD error)
{
	return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_IO_DEVICE ||
	       error == ERROR_CRC;
}

// Puts the spelling the folder keeps for the existing entry `target` into
// its last component, so that the replacement keeps the old name's letter
// case; false when the entry is gone.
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

// Where an entry of the capital spelling of the last component of `target`
// stands (a folder that keeps letter case may hold it beside the spelling
// asked for), makes `target` that spelling: the name DOS writes and readers
// open. True when it did.
static bool use_capital_twin(wchar_t *target)
{
	size_t directory = directory_length(target);
	char name[MAX_PATH * 2];
	if (!oem_name(target + directory, name, sizeof name) || !is_dos_name(name))
		return false;
	char capitals[DOS_NAME_MAX + 1];
	capital_name(name, capitals);
	wchar_t capital_path[HOST_PATH_MAX];
	wmemcpy(capital_path, target, directory);
	if (MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, capitals, -1, capital_path + directory,
				static_cast<int>(HOST_PATH_MAX - directory)) <= 0 ||
	    wcscmp(capital_path + directory, target + directory) == 0)
		return false;
	WIN32_FIND_DATAW entry;
	HANDLE search = FindFirstFileW(capital_path, &entry);
	if (search == INVALID_HANDLE_VALUE)
		return false;
	FindClose(search);
	if (wcscmp(entry.cFileName, capital_path + directory) != 0)
		return false;
	wcscpy(target, capital_path);
	return true;
}

Stream *create_file(const char *name)
{
	wchar_t target[HOST_PATH_MAX];
	if (resolve_dos_path(name, target, HOST_PATH_MAX) != 0)
		return nullptr;
	bool exists = GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
	DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
	if (exists && !use_capital_twin(target) && !use_stored_spelling(target))
		return nullptr;
	if (exists && !may_replace(target, &attributes))
		return nullptr;
	wchar_t temporary[HOST_PATH_MAX];
	bool marked = false;
	bool scratch = false;
	HANDLE handle = create_temporary(target, directory_length(target), temporary, &marked);
	if (handle == INVALID_HANDLE_VALUE && exists && !disk_failure(GetLastError())) {
		// No new file can be made in the folder: the content gathers in a
		// scratch file of the layer's own, for the rewrite in place.
		wchar_t folder[HOST_PATH_MAX];
		DWORD n = GetTempPathW(HOST_PATH_MAX, folder);
		if (n > 0 && n < HOST_PATH_MAX)
			handle = create_temporary(folder, n, temporary, &marked);
		scratch = handle != INVALID_HANDLE_VALUE;
	}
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
	replacement->scratch = scratch;
	InterlockedExchange(&replacement->open, 1);
	return stream;
}

// What the error `error` of a refused call says of a try: a holder that may
// let go, an I/O error, a full disk, or a refusal for good.
static TryResult refusal(DWORD error)
{
	switch (error) {
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
	case ERROR_ACCESS_DENIED: // a replace over a file open without delete sharing
	case ERROR_UNABLE_TO_REMOVE_REPLACED:
	case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
		return TRY_HELD;
	case ERROR_IO_DEVICE:
	case ERROR_CRC:
	case ERROR_NETNAME_DELETED:
	case ERROR_UNEXP_NET_ERR:
	case ERROR_SEM_TIMEOUT:
		return TRY_IO_ERROR;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
	case ERROR_FILE_NOT_FOUND:
		return TRY_FAILED;
	default:
		return TRY_REFUSED;
	}
}

// The attributes a new catalogue takes: the old one's, and the archive bit,
// which DOS sets whenever it writes a file (a backup that cleared it must
// see the catalogue changed); a new catalogue is an ordinary file.
static DWORD written_attributes(DWORD old)
{
	return (old & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
			FILE_ATTRIBUTE_DEVICE)) |
	       FILE_ATTRIBUTE_ARCHIVE;
}

// One try of the replace: the written new file put in the catalogue's
// place in one step with the old file's attributes and the archive bit
// (ReplaceFileW, else MoveFileExW).
static TryResult try_replace(void *context)
{
	const Replacement *replacement = static_cast<const Replacement *>(context);
	DWORD attributes = written_attributes(replacement->target_attributes);
	if (!SetFileAttributesW(replacement->temporary, attributes))
		return refusal(GetLastError());
	if (replacement->target_exists &&
	    ReplaceFileW(replacement->target, replacement->temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
			 nullptr)) {
		const DWORD dos_bits =
			FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
		DWORD kept = GetFileAttributesW(replacement->target);
		if (kept != INVALID_FILE_ATTRIBUTES && (kept & dos_bits) != (attributes & dos_bits))
			SetFileAttributesW(replacement->target, attributes); // ReplaceFileW may carry the old ones over
		return TRY_DONE;
	}
	if (MoveFileExW(replacement->temporary, replacement->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return TRY_DONE;
	return refusal(GetLastError());
}

// Copies the whole new file `from` from its start into `to`; false when a read or write failed.
static bool copy_content(HANDLE from, HANDLE to)
{
	LARGE_INTEGER start = {};
	if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN))
		return false;
	for (;;) {
		DWORD n = 0;
		if (!ReadFile(from, copy_buffer, sizeof copy_buffer, &n, nullptr))
			return false;
		if (n == 0)
			return true;
		if (host_write(reinterpret_cast<HostHandle>(to), copy_buffer, n) != 0)
			return false;
	}
}

// Sets the archive bit of the open file `handle`, as DOS's write does.
static void set_archive_bit(HANDLE handle)
{
	FILE_BASIC_INFO info;
	if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) &&
	    (info.FileAttributes & FILE_ATTRIBUTE_ARCHIVE) == 0) {
		info.FileAttributes |= FILE_ATTRIBUTE_ARCHIVE;
		SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
	}
}

// One try of the rewrite in place: the old catalogue cut to 0 bytes and
// written with the new content, as DOS's "w+" does, then flushed; opened
// with read and write sharing, so readers that allow writers may keep it
// open. Only a plain file on disk with no other name, not read-only and
// not a link, is written; anything else stays as it was.
static TryResult try_rewrite(void *context)
{
	const Replacement *replacement = static_cast<const Replacement *>(context);
	HANDLE to = CreateFileW(replacement->target, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
				FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
				nullptr);
	if (to == INVALID_HANDLE_VALUE) {
		DWORD error = GetLastError();
		return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? TRY_HELD
		       : error == ERROR_IO_DEVICE || error == ERROR_CRC                  ? TRY_IO_ERROR
										  : TRY_REFUSED;
	}
	BY_HANDLE_FILE_INFORMATION info;
	bool plain = GetFileType(to) == FILE_TYPE_DISK && GetFileInformationByHandle(to, &info) &&
		     info.nNumberOfLinks == 1 &&
		     (info.dwFileAttributes &
		      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0;
	HANDLE from = replacement->scratch ? replacement->handle
					   : CreateFileW(replacement->temporary, GENERIC_READ, FILE_SHARE_READ, nullptr,
							 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
	TryResult result = TRY_REFUSED;
	if (plain && from == INVALID_HANDLE_VALUE)
		result = TRY_FAILED;
	else if (plain)
		result = SetEndOfFile(to) && copy_content(from, to) && FlushFileBuffers(to) ? TRY_DONE : TRY_FAILED;
	if (result == TRY_DONE)
		set_archive_bit(to);
	CloseHandle(to);
	if (from != INVALID_HANDLE_VALUE && from != replacement->handle)
		CloseHandle(from);
	return result;
}

void discard_open_catalogues()
{
	for (Replacement &replacement : replacements)
		if (InterlockedCompareExchange(&replacement.open, 0, 1) == 1)
			set_delete_on_close(replacement.handle, true);
}

// Closing a catalogue: a whole new file, flushed to the disk, loses its
// mark and takes the catalogue's place (replace_rule.h); one whose writing
// failed goes with its handle, leaving the old catalogue whole. The content
// of a scratch file only ever rewrites the catalogue in place.
int host_close_file(int slot, HostHandle handle, bool written)
{
	HANDLE file = reinterpret_cast<HANDLE>(handle);
	if (slot < 0 || slot >= FILE_SLOTS || replacements[slot].temporary[0] == L'\0')
		return CloseHandle(file) ? 0 : -1;
	Replacement *replacement = &replacements[slot];
	bool discarded = InterlockedExchange(&replacement->open, 0) == 0; // by a console event
	bool kept = written && !discarded;
	Placed placed = NOT_PLACED;
	if (replacement->scratch) {
		PlaceSteps steps = {nullptr, try_rewrite, pause_for, replacement};
		placed = kept ? place_new_list(steps) : NOT_PLACED;
		CloseHandle(file);
		DeleteFileW(replacement->temporary); // gone with its handle where the mark was taken
	} else {
		kept = kept && FlushFileBuffers(file) && (!replacement->marked || set_delete_on_close(file, false));
		kept = CloseHandle(file) && kept;
		PlaceSteps steps = {try_replace, replacement->target_exists ? try_rewrite : nullptr, pause_for, replacement};
		placed = kept ? place_new_list(steps) : NOT_PLACED;
		DeleteFileW(replacement->temporary); // a new file not put in place, or left by a rewrite in place
	}
	replacement->temporary[0] = L'\0';
	return placed != NOT_PLACED ? 0 : -1;
}
