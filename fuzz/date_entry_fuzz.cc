// Fuzz target: whatever the DATE and TIME entry parsers accept is a real
// date from 1980 to 2099 or a real time of day.
#include "shell/date_entry.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	text = text.substr(0, text.find('\0'));

	DateEntry date;
	if (parse_date_entry(text.c_str(), &date)) {
		if (date.year < 1980 || date.year > 2099)
			abort();
		// The calendar agrees: the date survives a round trip through timegm.
		struct tm wanted = {};
		wanted.tm_year = date.year - 1900;
		wanted.tm_mon = date.month - 1;
		wanted.tm_mday = date.day;
		wanted.tm_hour = 12;
		time_t t = timegm(&wanted);
		struct tm back;
		gmtime_r(&t, &back);
		if (back.tm_year != date.year - 1900 || back.tm_mon != date.month - 1 || back.tm_mday != date.day)
			abort();
	}
	TimeEntry time;
	if (parse_time_entry(text.c_str(), &time)) {
		if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
		    time.second > 59 || time.hundredths < 0 || time.hundredths > 99)
			abort();
	}
	return 0;
}
