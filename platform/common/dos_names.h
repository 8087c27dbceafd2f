// DOS file names on the host: which host names DOS can see, their capital
// form, and wild-card matching on the 11-character name form.
#ifndef QEL_PLATFORM_COMMON_DOS_NAMES_H
#define QEL_PLATFORM_COMMON_DOS_NAMES_H

enum { DOS_NAME_MAX = 12, TEMPLATE_LENGTH = 11, HIGH_BYTES = 128 };

/// True when `name` is a valid DOS name: a base of 1 to 8 and an optional
/// extension of 1 to 3 DOS name characters, with no second dot.
bool is_dos_name(const char *name);

/// Copies `name` (at most DOS_NAME_MAX bytes) to `out` in capitals.
void capital_name(const char *name, char out[DOS_NAME_MAX + 1]);

/// True when two names are the same without regard to letter case.
bool same_name_folded(const char *a, const char *b);

/// Builds the search template of `pattern` (no path): 11 capitals or '?',
/// with '*' filling the rest of its field with '?'; false when the pattern
/// holds a character that no DOS name can.
bool make_search_template(const char *pattern, char out[TEMPLATE_LENGTH]);

/// True when the valid DOS name `name` matches `search_template`.
bool template_matches(const char search_template[TEMPLATE_LENGTH], const char *name);

/// Checks host name `name` in one walk: true when it is a valid DOS name
/// that matches `search_template`, with its capital form in `capitals`
/// (NUL-padded to its end; anything when false).
bool match_dos_name(const char search_template[TEMPLATE_LENGTH], const char *name, char capitals[DOS_NAME_MAX + 1]);

/// Sets the capitals of the bytes 80h to FFh (`capitals[i]` for byte 80h + i),
/// the letters of the host's code page; until then those bytes fold to themselves.
void set_high_capitals(const unsigned char capitals[HIGH_BYTES]);

#endif
