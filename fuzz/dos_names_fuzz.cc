// Fuzz target: the DOS name check and wild-card matcher agree with a plain
// reference that works on the split name and pattern instead of the padded
// 11-character form, and the one walk a search makes agrees with both.
// Input: a pattern, a NUL byte, a name.
#include "platform/common/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool reference_name_char(unsigned char c)
{
	return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
	       (c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

bool reference_is_dos_name(const std::string &name)
{
	size_t dot = name.find('.');
	std::string base = name.substr(0, dot);
	std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
	if (base.empty() || base.size() > 8 || extension.size() > 3)
		return false;
	if (dot != std::string::npos && extension.empty())
		return false;
	for (unsigned char c : base + extension)
		if (!reference_name_char(c))
			return false;
	return true;
}

char upper(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// One field of a pattern against one field of a name, DOS's way: '*' takes
// the rest of the field, '?' any character or none, a short pattern pads
// with blanks that match only the name's padding.
bool reference_field_match(const std::string &pattern, const std::string &name, size_t width)
{
	for (size_t i = 0; i < width; i++) {
		char p = i < pattern.size() ? pattern[i] : ' ';
		if (p == '*')
			return true;
		if (p == '?')
			continue;
		char n = i < name.size() ? upper(name[i]) : ' ';
		if (upper(p) != n)
			return false;
	}
	return true;
}

std::pair<std::string, std::string> split(const std::string &text)
{
	size_t dot = text.find('.');
	if (dot == std::string::npos)
		return {text, ""};
	return {text.substr(0, dot), text.substr(dot + 1)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string input(reinterpret_cast<const char *>(data), size);
	size_t nul = input.find('\0');
	std::string pattern = input.substr(0, nul);
	std::string name = nul == std::string::npos ? "" : input.substr(nul + 1);
	name = name.substr(0, name.find('\0'));

	bool valid = is_dos_name(name.c_str());
	if (valid != reference_is_dos_name(name))
		abort();

	char search_template[TEMPLATE_LENGTH];
	bool pattern_ok = make_search_template(pattern.c_str(), search_template);
	bool reference_pattern_ok = std::count(pattern.begin(), pattern.end(), '.') <= 1;
	for (unsigned char c : pattern)
		if (c != '.' && c != '*' && c != '?' && !reference_name_char(c))
			reference_pattern_ok = false;
	if (pattern_ok != reference_pattern_ok)
		abort();
	if (!pattern_ok)
		return 0;
	// The one walk of the search agrees with the check, the match and the
	// capital copy made apart, NUL-padded to its end.
	char capitals[DOS_NAME_MAX + 1];
	bool walked = match_dos_name(search_template, name.c_str(), capitals);
	if (walked != (valid && template_matches(search_template, name.c_str())))
		abort();
	if (walked) {
		char expected[DOS_NAME_MAX + 1] = {};
		capital_name(name.c_str(), expected);
		if (memcmp(capitals, expected, sizeof expected) != 0)
			abort();
	}
	if (!valid)
		return 0;
	auto [pattern_base, pattern_extension] = split(pattern);
	auto [name_base, name_extension] = split(name);
	bool expected = reference_field_match(pattern_base, name_base, 8) &&
			reference_field_match(pattern_extension, name_extension, 3);
	if (template_matches(search_template, name.c_str()) != expected)
		abort();
	return 0;
}
