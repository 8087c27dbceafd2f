// Parsing of typed date and time entries.
#include "shell/date_entry.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
	const char *text;
	bool valid;
	DateEntry date;
};

TEST(DateEntry, AcceptsRealDatesFrom1980To2099)
{
	const DateCase cases[] = {
		{"6-15-2001", true, {2001, 6, 15}}, {"06/15/01", true, {2001, 6, 15}}, {"12.31.99", true, {1999, 12, 31}},
		{" 1-5-80 ", true, {1980, 1, 5}}, {"2-29-2000", true, {2000, 2, 29}}, {"2-29-2024", true, {2024, 2, 29}},
		{"12-31-2099", true, {2099, 12, 31}}, {"1-1-79", true, {2079, 1, 1}},
		{"2-29-2100", false, {}}, {"2-29-1900", false, {}}, {"2-29-2023", false, {}}, {"1-1-1979", false, {}},
		{"1-1-2100", false, {}}, {"13-1-2001", false, {}}, {"0-1-2001", false, {}}, {"4-31-2001", false, {}},
		{"1-0-2001", false, {}}, {"1-1-201", false, {}}, {"1-1", false, {}}, {"1-1-2001-", false, {}},
		{"a-b-c", false, {}}, {"1--1-2001", false, {}}, {"123-1-2001", false, {}}, {"1-1-20011", false, {}},
		{"", false, {}}, {"1 1 2001", false, {}}, {"1-1-2001x", false, {}},
	};
	for (const DateCase &c : cases) {
		DateEntry date{};
		EXPECT_EQ(parse_date_entry(c.text, &date), c.valid) << '"' << c.text << '"';
		if (c.valid) {
			EXPECT_EQ(date.year, c.date.year) << c.text;
			EXPECT_EQ(date.month, c.date.month) << c.text;
			EXPECT_EQ(date.day, c.date.day) << c.text;
		}
	}
}

struct TimeCase {
	const char *text;
	bool valid;
	TimeEntry time;
};

TEST(TimeEntry, AcceptsHoursWithOptionalMinutesSecondsHundredthsAndSuffix)
{
	const TimeCase cases[] = {
		{"9:05", true, {9, 5, 0, 0}}, {"9", true, {9, 0, 0, 0}}, {"23:59:59.99", true, {23, 59, 59, 99}},
		{"0:00:00", true, {0, 0, 0, 0}}, {"9:05:07", true, {9, 5, 7, 0}}, {"12a", true, {0, 0, 0, 0}},
		{"12p", true, {12, 0, 0, 0}}, {"1:30p", true, {13, 30, 0, 0}}, {"11:15 am", true, {11, 15, 0, 0}},
		{" 7:00PM ", true, {19, 0, 0, 0}},
		{"24:00", false, {}}, {"9:60", false, {}}, {"9:05:60", false, {}}, {"13p", false, {}},
		{"0a", false, {}}, {"9:", false, {}}, {":05", false, {}}, {"9:05:07.100", false, {}},
		{"9.05", false, {}}, {"9:05x", false, {}}, {"", false, {}}, {"123", false, {}}, {"9::05", false, {}},
	};
	for (const TimeCase &c : cases) {
		TimeEntry time{};
		EXPECT_EQ(parse_time_entry(c.text, &time), c.valid) << '"' << c.text << '"';
		if (c.valid) {
			EXPECT_EQ(time.hour, c.time.hour) << c.text;
			EXPECT_EQ(time.minute, c.time.minute) << c.text;
			EXPECT_EQ(time.second, c.time.second) << c.text;
			EXPECT_EQ(time.hundredths, c.time.hundredths) << c.text;
		}
	}
}

TEST(DateEntry, BlankEntriesKeepTheValue)
{
	EXPECT_TRUE(is_blank_entry(""));
	EXPECT_TRUE(is_blank_entry("  \t"));
	EXPECT_FALSE(is_blank_entry(" x"));
}

} // namespace
