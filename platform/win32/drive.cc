// The current DOS drive on Windows: its root is DOS_ROOT (a Windows path;
// unset or empty, the root of the current drive), "/" and "\" both separate
// path components, and every component must be a DOS name. The file system
// folds case itself. Names are in the OEM code page, as a DOS program sees
// them, and reach the host as wide characters; their letters from 80h up
// fold to capitals as DOS folds them in that code page.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/dos_path.h"
#include "platform/win32/host.h"

#include <windows.h>

// DOS's capitals of the bytes 80h to FFh in code page 437 (the table DOS
// keeps for file names): letters with a capital in the code page take it,
// the others their plain capital (a with a circumflex is A); other bytes stand.
static const unsigned char capitals_437[HIGH_BYTES] = {
	0x80, 0x9a, 0x90, 0x41, 0x8e, 0x41, 0x8f, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8e, 0x8f,
	0x90, 0x92, 0x92, 0x4f, 0x99, 0x4f, 0x55, 0x55, 0x59, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f,
	0x41, 0x49, 0x4f, 0x55, 0xa5, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
	0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
	0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
	0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf,
	0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
	0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

// The capital of `byte` (80h up) in the OEM code page by way of Unicode:
// the character's capital where the code page holds it, else the byte itself.
static unsigned char oem_capital(unsigned char byte)
{
	char in[2] = {static_cast<char>(byte), '\0'};
	wchar_t wide[1];
	if (MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, in, 1, wide, 1) != 1)
		return byte;
	wchar_t upper[2];
	if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, 1, upper, 2) != 1)
		return byte;
	char out[4];
	BOOL used_default = FALSE;
	if (WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, upper, 1, out, sizeof out, nullptr, &used_default) != 1 ||
	    used_default)
		return byte;
	return static_cast<unsigned char>(out[0]);
}

void start_oem_capitals()
{
	if (GetOEMCP() == 437) {
		set_high_capitals(capitals_437);
		return;
	}
	unsigned char capitals[HIGH_BYTES];
	for (int i = 0; i < HIGH_BYTES; i++)
		capitals[i] = oem_capital(static_cast<unsigned char>(0x80 + i));
	set_high_capitals(capitals);
}

bool oem_name(const wchar_t *wide, char *out, size_t size)
{
	BOOL used_default = FALSE;
	int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide, -1, out, static_cast<int>(size), nullptr,
				    &used_default);
	return n > 0 && !used_default;
}

// True when `root` names a place without help from the current directory:
// "X:\..." or "\\server\share...".
static bool is_absolute_root(const wchar_t *root)
{
	bool drive_letter = ((root[0] >= L'A' && root[0] <= L'Z') || (root[0] >= L'a' && root[0] <= L'z')) &&
			    root[1] == L':' && (root[2] == L'\\' || root[2] == L'/');
	return drive_letter || (root[0] == L'\\' && root[1] == L'\\');
}

// The drive root into `host`: DOS_ROOT, else the root of the current
// drive ("C:" or "\\server\share"), without a trailing separator; its length, or 0.
static size_t drive_root(wchar_t *host, size_t size)
{
	DWORD n = GetEnvironmentVariableW(L"DOS_ROOT", host, static_cast<DWORD>(size));
	if (n == 0 || n >= size) {
		n = GetCurrentDirectoryW(static_cast<DWORD>(size), host);
		if (n == 0 || n >= size)
			return 0;
		if (host[1] == L':') {
			n = 2;
		} else if (host[0] == L'\\' && host[1] == L'\\') {
			DWORD separators = 0;
			DWORD i = 2;
			for (; i < n && !(host[i] == L'\\' && ++separators == 2); i++)
				;
			n = i;
		}
	}
	while (n > 0 && (host[n - 1] == L'\\' || host[n - 1] == L'/'))
		n--;
	host[n] = L'\0';
	return n;
}

// Appends "\" and the wide form of the OEM `component` to the host path of
// `*length` characters; false when it does not fit or has no wide form.
static bool append_component(wchar_t *host, size_t size, size_t *length, const char *component)
{
	bool needs_separator = *length > 0 && host[*length - 1] != L'\\';
	size_t at = *length + (needs_separator ? 1 : 0);
	if (at + 1 >= size)
		return false;
	int n = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, component, -1, host + at,
				    static_cast<int>(size - at));
	if (n <= 0)
		return false;
	if (needs_separator)
		host[*length] = L'\\';
	*length = at + static_cast<size_t>(n) - 1;
	return true;
}

int resolve_dos_path(const char *dos_path, wchar_t *host, size_t size)
{
	size_t length = 0;
	size_t root_length = 0;
	host[0] = L'\0';
	if (is_path_separator(dos_path[0])) {
		length = drive_root(host, size);
		if (length == 0)
			return -1;
		root_length = length;
	}
	const char *p = dos_path;
	for (PathComponent component = next_component(&p); component.kind != COMPONENT_END;
	     component = next_component(&p)) {
		if (component.kind == COMPONENT_INVALID)
			return -1;
		if (component.kind == COMPONENT_HERE)
			continue;
		if (component.kind == COMPONENT_UP) {
			if (root_length > 0) {
				// Up from the drive root fails, as on DOS; else drop the last component.
				if (length <= root_length)
					return -1;
				while (length > root_length && host[length - 1] != L'\\')
					length--;
				if (length > root_length)
					length--;
				host[length] = L'\0';
				continue;
			}
			if (!append_component(host, size, &length, ".."))
				return -1;
			continue;
		}
		size_t before = length;
		if (!append_component(host, size, &length, component.name))
			return -1;
		if (component.is_last && GetFileAttributesW(host) == INVALID_FILE_ATTRIBUTES) {
			// A name DOS creates is spelt in capitals.
			char capitals[DOS_NAME_MAX + 1];
			capital_name(component.name, capitals);
			length = before;
			host[length] = L'\0';
			if (!append_component(host, size, &length, capitals))
				return -1;
		}
	}
	if (length == 0 && !append_component(host, size, &length, "."))
		return -1;
	if (length == root_length && length < size - 1) {
		host[length++] = L'\\'; // "C:" alone is the current directory of C:, not its root
		host[length] = L'\0';
	}
	return 0;
}

void fix_drive_root()
{
	wchar_t root[HOST_PATH_MAX];
	DWORD n = GetEnvironmentVariableW(L"DOS_ROOT", root, HOST_PATH_MAX);
	if (n == 0 || n >= HOST_PATH_MAX || is_absolute_root(root))
		return;
	wchar_t absolute[HOST_PATH_MAX];
	DWORD full = GetFullPathNameW(root, HOST_PATH_MAX, absolute, nullptr);
	if (full > 0 && full < HOST_PATH_MAX)
		SetEnvironmentVariableW(L"DOS_ROOT", absolute);
}

int change_directory(const char *path)
{
	wchar_t host[HOST_PATH_MAX];
	if (resolve_dos_path(path, host, HOST_PATH_MAX) != 0)
		return -1;
	return SetCurrentDirectoryW(host) ? 0 : -1;
}
