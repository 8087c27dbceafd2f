// Date and time entries: numbers and separators, checked against the
// calendar and the clock before anything is set.
#include "shell/date_entry.h"

static const char *skip_spaces(const char *p)
{
	while (*p == ' ' || *p == '\t')
		p++;
	return p;
}

// Reads 1 to `max_digits` decimal digits at `*p`; false when there are none or too many.
static bool read_number(const char **p, int max_digits, int *value, int *digits)
{
	int n = 0;
	int v = 0;
	while (**p >= '0' && **p <= '9') {
		if (++n > max_digits)
			return false;
		v = v * 10 + (**p - '0');
		(*p)++;
	}
	*value = v;
	*digits = n;
	return n > 0;
}

static bool is_date_separator(char c)
{
	return c == '-' || c == '/' || c == '.';
}

static int days_in_month(int year, int month)
{
	static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return month == 2 && leap ? 29 : days[month - 1];
}

bool is_blank_entry(const char *text)
{
	return *skip_spaces(text) == '\0';
}

bool parse_date_entry(const char *text, DateEntry *out)
{
	const char *p = skip_spaces(text);
	int month, day, year, digits;
	if (!read_number(&p, 2, &month, &digits) || !is_date_separator(*p++))
		return false;
	if (!read_number(&p, 2, &day, &digits) || !is_date_separator(*p++))
		return false;
	if (!read_number(&p, 4, &year, &digits) || (digits != 2 && digits != 4))
		return false;
	if (*skip_spaces(p) != '\0')
		return false;
	if (digits == 2)
		year += year >= 80 ? 1900 : 2000;
	if (year < 1980 || year > 2099 || month < 1 || month > 12)
		return false;
	if (day < 1 || day > days_in_month(year, month))
		return false;
	*out = DateEntry{year, month, day};
	return true;
}

bool parse_time_entry(const char *text, TimeEntry *out)
{
	const char *p = skip_spaces(text);
	int fields[4] = {0, 0, 0, 0};
	int digits;
	if (!read_number(&p, 2, &fields[0], &digits))
		return false;
	for (int i = 1; i < 4 && (*p == ':' || (*p == '.' && i == 3)); i++) {
		p++;
		if (!read_number(&p, 2, &fields[i], &digits))
			return false;
	}
	p = skip_spaces(p);
	char suffix = *p;
	if (suffix == 'a' || suffix == 'A' || suffix == 'p' || suffix == 'P') {
		p++;
		if (*p == 'm' || *p == 'M')
			p++;
		if (fields[0] < 1 || fields[0] > 12)
			return false;
		bool afternoon = suffix == 'p' || suffix == 'P';
		fields[0] = fields[0] % 12 + (afternoon ? 12 : 0);
	}
	if (*skip_spaces(p) != '\0')
		return false;
	if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59 || fields[3] > 99)
		return false;
	*out = TimeEntry{fields[0], fields[1], fields[2], fields[3]};
	return true;
}
