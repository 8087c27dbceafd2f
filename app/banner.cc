// The start-up banner: seven fixed texts on rows 4 to 11 of a cleared screen.
#include "app/qelstart.h"

#include "platform/console.h"

// Each text is leading spaces, the visible text and its line ends; the
// lengths below are those the screen layout is drawn for.
static const char registered_mark[] = "                                              (R)\n";
static const char product_name[] = "                              Bramblequillpost\n\n";
static const char copyright_notice[] = "                             Copyright (C) 1991\n";
static const char blank_line[] = "\n";
static const char version_line[] = "                                Version 2.40\n";
static const char support_notice[] =
	"              See Help Screen For Technical Support and Registration\n";

static_assert(sizeof registered_mark - 1 == 50, "(R) ends at column 49");
static_assert(sizeof product_name - 1 == 48, "name at columns 31 to 46");
static_assert(sizeof copyright_notice - 1 == 48, "copyright at columns 30 to 47");
static_assert(sizeof version_line - 1 == 45, "version at columns 33 to 44");
static_assert(sizeof support_notice - 1 == 69, "support notice at columns 15 to 68");

static const char *const banner_texts[] = {
	registered_mark, product_name, copyright_notice, blank_line,
	version_line, blank_line, support_notice,
};

void show_banner()
{
	clear_screen();
	place_cursor(1, 4);
	for (const char *text : banner_texts)
		print_text(text);
}
