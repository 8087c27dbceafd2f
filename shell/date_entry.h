// Parsing of the dates and times typed into doscmd's DATE and TIME commands.
#ifndef QEL_SHELL_DATE_ENTRY_H
#define QEL_SHELL_DATE_ENTRY_H

struct DateEntry {
	int year;
	int month;
	int day;
};

struct TimeEntry {
	int hour;
	int minute;
	int second;
	int hundredths;
};

/// Parses "mm-dd-yy" or "mm-dd-yyyy" ("-", "/" or "." between the numbers,
/// spaces around): true with a real date from 1980 to 2099 in `out`.
/// A two-digit year 80 to 99 is 19xx, 00 to 79 is 20xx.
bool parse_date_entry(const char *text, DateEntry *out);

/// Parses "hh[:mm[:ss[.cc]]]" with an optional "a" or "p" (or "am", "pm"):
/// true with a real time of day in `out`; missing fields are 0.
bool parse_time_entry(const char *text, TimeEntry *out);

/// True when the text holds nothing but spaces.
bool is_blank_entry(const char *text);

#endif
