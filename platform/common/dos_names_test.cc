// DOS name validity and wild-card matching.
#include "platform/common/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
	const char *name;
	bool valid;
};

TEST(DosNames, WhichHostNamesDosCanSee)
{
	const NameCase cases[] = {
		{"LETTER.DOC", true}, {"letter.doc", true}, {"A.B", true}, {"ABCDEFGH.IJK", true},
		{"NOEXT", true}, {"$&'()-@^.{}~", true}, {"!#%_`.~", true}, {"\x80\xff.DOC", true},
		{"ABCDEFGHI.DOC", false}, {"A.DOCX", false}, {"A.B.C", false}, {".DOC", false},
		{"A.", false}, {"", false}, {"MY FILE.DOC", false}, {"A,B.DOC", false},
		{"A\nB.DOC", false}, {"A\rB.DOC", false}, {"A\x1a.DOC", false}, {".", false},
		{"..", false}, {"A+B.DOC", false}, {"A*B.DOC", false}, {"A?.DOC", false},
		{"A[1].DOC", false}, {"A\\B", false},
	};
	for (const NameCase &c : cases)
		EXPECT_EQ(is_dos_name(c.name), c.valid) << '"' << c.name << '"';
}

TEST(DosNames, CapitalsFoldAsciiLettersOnly)
{
	char out[DOS_NAME_MAX + 1];
	capital_name("m\xe9mo~1.doc", out);
	EXPECT_STREQ(out, "M\xe9MO~1.DOC");
	EXPECT_TRUE(same_name_folded("MalDir.Utl", "MALDIR.UTL"));
	EXPECT_FALSE(same_name_folded("MALDIR.UTL", "MALDIR.UT"));
	EXPECT_FALSE(same_name_folded("\xe9.DOC", "\xc9.DOC"));
}

struct MatchCase {
	const char *pattern;
	const char *name;
	bool matches;
};

TEST(DosNames, WildCardsMatchOnTheElevenCharacterForm)
{
	const MatchCase cases[] = {
		{"*.doc", "LETTER.DOC", true}, {"*.doc", "letter.doc", true}, {"*.DOC", "A.DOC", true},
		{"*.doc", "ABCDEFGH.DOC", true}, {"*.doc", "LETTER.DO", false}, {"*.doc", "LETTER", false},
		{"*.doc", "DOC", false}, {"*.doc", "DOCDIR.UTL", false}, {"*.mal", "X.MAL", true},
		{"?.DOC", "A.DOC", true}, {"?.DOC", "AB.DOC", false}, {"A?.DOC", "A.DOC", true},
		{"*", "NOEXT", true}, {"*", "A.DOC", false}, {"*.*", "A.DOC", true}, {"*.*", "NOEXT", true},
		{"L*.DOC", "LETTER.DOC", true}, {"L*.DOC", "MEMO.DOC", false}, {"*X.DOC", "MEMO.DOC", true},
		{"LETTER.D?C", "LETTER.DOC", true}, {"LETTER.D?", "LETTER.DOC", false},
		{"*.d*", "A.DOC", true}, {"*.?", "A.B", true}, {"*.?", "A.BC", false},
	};
	for (const MatchCase &c : cases) {
		char search_template[TEMPLATE_LENGTH];
		ASSERT_TRUE(make_search_template(c.pattern, search_template)) << c.pattern;
		EXPECT_EQ(template_matches(search_template, c.name), c.matches) << c.pattern << " ~ " << c.name;
	}
}

// The one walk of a host name agrees with the check, the match and the
// capital copy made apart, for every name and pattern of a table; the copy
// is NUL-padded to its end, the key a search's record compares whole.
TEST(DosNames, OneWalkChecksMatchesAndCopiesInCapitals)
{
	const char *names[] = {"LETTER.DOC", "letter.doc", "Letter.Doc", "ABCDEFGH.DOC", "ABCDEFGHI.DOC", "A.DOCX",
			       "A.B.DOC", ".DOC", "A.", "", "NOEXT", "noext", "A B.DOC", "x\xe9.doc", "A.DO", "9.DOC",
			       "DOC", "a,b.doc", "A.D", "~$.doc"};
	const char *patterns[] = {"*.doc", "*.*", "*", "?.DOC", "L*.D?C", "A.D", "NOEXT", "*.d*", "????????.???"};
	for (const char *pattern : patterns) {
		char search_template[TEMPLATE_LENGTH];
		ASSERT_TRUE(make_search_template(pattern, search_template)) << pattern;
		for (const char *name : names) {
			char capitals[DOS_NAME_MAX + 1] = "unchanged";
			bool matched = match_dos_name(search_template, name, capitals);
			EXPECT_EQ(matched, is_dos_name(name) && template_matches(search_template, name))
				<< pattern << " ~ " << name;
			if (!matched)
				continue;
			char expected[DOS_NAME_MAX + 1] = {};
			capital_name(name, expected);
			EXPECT_EQ(std::string(capitals, sizeof capitals), std::string(expected, sizeof expected)) << name;
		}
	}
}

TEST(DosNames, PatternsWithCharactersNoNameHoldsAreRefused)
{
	char search_template[TEMPLATE_LENGTH];
	for (const char *pattern : {"a b.doc", "a,b.doc", "a.b.c", "a/b", "a\nb"})
		EXPECT_FALSE(make_search_template(pattern, search_template)) << pattern;
	ASSERT_TRUE(make_search_template("*.doc", search_template));
	EXPECT_EQ(std::string(search_template, TEMPLATE_LENGTH), "????????DOC");
	ASSERT_TRUE(make_search_template("ab", search_template));
	EXPECT_EQ(std::string(search_template, TEMPLATE_LENGTH), "AB         ");
}

} // namespace
