// DOS file names: validity, capitals and wild-card matching.
#include "platform/common/dos_names.h"

enum { BASE_LENGTH = 8, EXTENSION_LENGTH = 3 };

static bool is_name_char(unsigned char c)
{
	if (c >= 0x80)
		return true;
	if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
		return true;
	for (const char *p = "!#$%&'()-@^_`{}~"; *p != '\0'; p++)
		if (c == static_cast<unsigned char>(*p))
			return true;
	return false;
}

static char capital(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_dos_name(const char *name)
{
	int base = 0;
	while (is_name_char(static_cast<unsigned char>(name[base])))
		base++;
	if (base < 1 || base > BASE_LENGTH)
		return false;
	if (name[base] == '\0')
		return true;
	if (name[base] != '.')
		return false;
	const char *extension = name + base + 1;
	int length = 0;
	while (is_name_char(static_cast<unsigned char>(extension[length])))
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
		unsigned char c = static_cast<unsigned char>(*p);
		if (c == '*') {
			for (; i < width; i++)
				field[i] = '?';
		} else if (c == '?' || is_name_char(c)) {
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
