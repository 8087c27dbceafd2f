// DOS file names: validity, capitals and wild-card matching. Two tables of
// 256 entries carry the rules: which bytes a name may hold, and the capital
// of each byte (ASCII letters, and on a host that says so the letters of its
// code page from 80h up).
#include "platform/common/dos_names.h"

#include <cstring>

enum { BASE_LENGTH = 8, EXTENSION_LENGTH = 3 };

struct ByteTable {
	unsigned char of[256];
};

// Letters, digits, the punctuation DOS allows in names, and every byte from 80h up.
static constexpr ByteTable make_name_chars()
{
	ByteTable table = {};
	for (int c = 0; c < 256; c++)
		table.of[c] = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
	for (const char *p = "!#$%&'()-@^_`{}~"; *p != '\0'; p++)
		table.of[static_cast<unsigned char>(*p)] = 1;
	return table;
}

static constexpr ByteTable make_capitals()
{
	ByteTable table = {};
	for (int c = 0; c < 256; c++)
		table.of[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
	return table;
}

// The capital of each byte that a name may hold, 0 for the others: the one
// table a search's walk over each name looks at.
static constexpr ByteTable make_name_capitals()
{
	ByteTable table = make_capitals();
	ByteTable chars = make_name_chars();
	for (int c = 0; c < 256; c++)
		table.of[c] = chars.of[c] != 0 ? table.of[c] : 0;
	return table;
}

static constexpr ByteTable name_chars = make_name_chars();
static ByteTable capitals_of = make_capitals();
static ByteTable name_capitals = make_name_capitals();

static bool is_name_char(char c)
{
	return name_chars.of[static_cast<unsigned char>(c)] != 0;
}

static char capital(char c)
{
	return static_cast<char>(capitals_of.of[static_cast<unsigned char>(c)]);
}

void set_high_capitals(const unsigned char capitals[HIGH_BYTES])
{
	memcpy(capitals_of.of + 0x80, capitals, HIGH_BYTES);
	memcpy(name_capitals.of + 0x80, capitals, HIGH_BYTES); // every byte from 80h up may stand in a name
}

bool is_dos_name(const char *name)
{
	int base = 0;
	while (is_name_char(name[base]))
		base++;
	if (base < 1 || base > BASE_LENGTH)
		return false;
	if (name[base] == '\0')
		return true;
	if (name[base] != '.')
		return false;
	const char *extension = name + base + 1;
	int length = 0;
	while (is_name_char(extension[length]))
		length++;
	return length >= 1 && length <= EXTENSION_LENGTH && extension[length] == '\0';
}

void capital_name(const char *name, char out[DOS_NAME_MAX + 1])
{
	int i = 0;
	for (; i < DOS_NAME_MAX && name[i] != '\0'; i++)
		out[i] = capital(name[i]);
	out[i] = '\0';
}

bool same_name_folded(const char *a, const char *b)
{
	for (; *a != '\0' && capital(*a) == capital(*b); a++, b++)
		;
	return *a == '\0' && *b == '\0';
}

// Fills one field of a template from `p` up to a dot or the end; gives the
// position after the field's text, or nullptr for a character no name holds.
static const char *fill_field(const char *p, char *field, int width)
{
	int i = 0;
	for (; *p != '\0' && *p != '.'; p++) {
		if (*p == '*') {
			for (; i < width; i++)
				field[i] = '?';
		} else if (*p == '?' || is_name_char(*p)) {
			if (i < width)
				field[i++] = capital(*p);
		} else {
			return nullptr;
		}
	}
	for (; i < width; i++)
		field[i] = ' ';
	return p;
}

bool make_search_template(const char *pattern, char out[TEMPLATE_LENGTH])
{
	const char *p = fill_field(pattern, out, BASE_LENGTH);
	if (p == nullptr)
		return false;
	if (*p == '.')
		p++;
	p = fill_field(p, out + BASE_LENGTH, EXTENSION_LENGTH);
	return p != nullptr && *p == '\0';
}

bool template_matches(const char search_template[TEMPLATE_LENGTH], const char *name)
{
	char padded[TEMPLATE_LENGTH];
	int i = 0;
	const char *p = name;
	for (; *p != '\0' && *p != '.' && i < BASE_LENGTH; p++)
		padded[i++] = capital(*p);
	for (; i < BASE_LENGTH; i++)
		padded[i] = ' ';
	if (*p == '.')
		p++;
	for (; *p != '\0' && i < TEMPLATE_LENGTH; p++)
		padded[i++] = capital(*p);
	for (; i < TEMPLATE_LENGTH; i++)
		padded[i] = ' ';
	for (i = 0; i < TEMPLATE_LENGTH; i++)
		if (search_template[i] != '?' && search_template[i] != padded[i])
			return false;
	return true;
}

// Whether the rest of a template field from place `from` of `width` is all
// padding that a shorter name field meets: '?' or ' '.
static inline bool rest_is_padding(const char *field, int from, int width)
{
	for (int i = from; i < width; i++)
		if (field[i] != '?' && field[i] != ' ')
			return false;
	return true;
}

// The capitals of the name characters from `bytes` into `out`, at most
// `width` of them, checked against the template `field` unless it takes
// any (`any`); their count, or -1 when the template refuses one.
static int match_field(const unsigned char *bytes, const unsigned char *field, int width, bool any, char *out)
{
	int i = 0;
	for (; i < width; i++) {
		unsigned char up = name_capitals.of[bytes[i]];
		if (up == 0)
			break;
		if (!any && field[i] != '?' && field[i] != up)
			return -1;
		out[i] = static_cast<char>(up);
	}
	return i;
}

bool match_dos_name(const char search_template[TEMPLATE_LENGTH], const char *name, char capitals[DOS_NAME_MAX + 1])
{
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name);
	const unsigned char *field = reinterpret_cast<const unsigned char *>(search_template);
	char *out = capitals;
	memset(out, 0, DOS_NAME_MAX + 1);
	// "*" fills the base with '?': the walk over it then checks nothing but the characters.
	bool any_base = memcmp(search_template, "????????", BASE_LENGTH) == 0;
	int base = any_base ? match_field(bytes, field, BASE_LENGTH, true, out)
			    : match_field(bytes, field, BASE_LENGTH, false, out);
	if (base <= 0 || !rest_is_padding(search_template, base, BASE_LENGTH))
		return false;
	if (bytes[base] == '.') {
		out[base] = '.';
		int length = match_field(bytes + base + 1, field + BASE_LENGTH, EXTENSION_LENGTH, false, out + base + 1);
		if (length <= 0 || bytes[base + 1 + length] != '\0' ||
		    !rest_is_padding(search_template + BASE_LENGTH, length, EXTENSION_LENGTH))
			return false;
	} else if (bytes[base] != '\0' || !rest_is_padding(search_template, BASE_LENGTH, TEMPLATE_LENGTH)) {
		return false;
	}
	return true;
}
