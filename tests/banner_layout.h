// Where the banner's texts stand on the 80 by 25 screen, for the tests.
#ifndef QEL_TESTS_BANNER_LAYOUT_H
#define QEL_TESTS_BANNER_LAYOUT_H

struct BannerRow {
	int row;
	int column;
	const char *text;
};

constexpr BannerRow banner_rows[] = {
	{4, 47, "(R)"},
	{5, 31, "Bramblequillpost"},
	{7, 30, "Copyright (C) 1991"},
	{9, 33, "Version 2.40"},
	{11, 15, "See Help Screen For Technical Support and Registration"},
};

#endif
