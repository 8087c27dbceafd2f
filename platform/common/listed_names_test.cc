// The record that lists each DOS name once per search: exact at any size,
// in any order of spellings, and never losing a name for want of memory.
#include "platform/common/listed_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An allocator (as realloc) that gives `left` more allocations of at most
// `largest` bytes each and refuses the others, and counts those it refused.
struct Rationed {
	long left = -1;     // -1: no end
	size_t largest = 0; // 0: any size
	long refused = 0;
};
Rationed ration;

void *rationed_realloc(void *block, size_t size)
{
	if (ration.left == 0 || (ration.largest > 0 && size > ration.largest)) {
		ration.refused++;
		return nullptr;
	}
	if (ration.left > 0)
		ration.left--;
	return realloc(block, size);
}

class Listing : public ::testing::Test {
protected:
	ListedNames *names = new ListedNames();

	void SetUp() override
	{
		ration = Rationed();
		names->reallocate = rationed_realloc;
		begin_listing(names);
	}
	void TearDown() override
	{
		end_listing(names);
		delete names;
	}

	// The match of a search for `capitals`, as the walk gives it: NUL-padded.
	bool list(const std::string &capitals)
	{
		char padded[DOS_NAME_MAX + 1] = {};
		capitals.copy(padded, DOS_NAME_MAX);
		return list_once(names, padded);
	}
};

// The DOS name of number `i` with first letter `letter` and extension `extension`.
std::string numbered(char letter, int i, const char *extension = "DOC")
{
	char name[DOS_NAME_MAX + 1];
	snprintf(name, sizeof name, "%c%07d.%s", letter, i % 10000000, extension);
	return name;
}

// A directory of capital names, then as many names of other spellings
// that have no twin: every one is listed, none is taken for a twin, however
// many names came before (a filter of the capital names would answer
// "maybe" for some, and a filesystem that ignores case would confirm them).
TEST_F(Listing, ManyCapitalNamesThenOthersWithoutTwinsAreEveryOneListed)
{
	const int capitals = 300000, others = 100000;
	for (int i = 0; i < capitals; i++)
		ASSERT_TRUE(list(numbered('C', i))) << i;
	int lost = 0;
	for (int i = 0; i < others; i++)
		lost += !list(numbered('L', i));
	EXPECT_EQ(lost, 0) << "of " << others;
	for (int i = 0; i < capitals; i += 7)
		ASSERT_FALSE(list(numbered('C', i))) << "a twin of " << i;
	for (int i = 0; i < others; i += 7)
		ASSERT_FALSE(list(numbered('L', i))) << "a twin of " << i;
}

// Twins, met in any order among other names, are listed once: where the
// first spelling stands, whichever it is.
TEST_F(Listing, TwinsInAnyOrderAreListedOnceWhereTheFirstStands)
{
	const struct {
		const char *order; // T: a twin of the name, N: another name
		const char *listed;
	} cases[] = {
		{"TT", "10"}, {"TNT", "110"}, {"NTNTT", "11100"}, {"TTTN", "1001"}, {"NNT", "111"},
	};
	int name = 0;
	for (const auto &c : cases) {
		std::string twin = numbered('T', name++), listed;
		for (const char *p = c.order; *p != '\0'; p++)
			listed += list(*p == 'T' ? twin : numbered('N', name++)) ? '1' : '0';
		EXPECT_EQ(listed, c.listed) << c.order;
	}
	// Names that share a prefix, a base or an extension are not twins.
	for (const char *close : {"A", "A.B", "A.BC", "AB", "AB.C", "A.C", "B.A", "ABCDEFGH", "ABCDEFGH.A", "ABCDEFG.HA",
				  "\xe9.DOC", "\x90.DOC"})
		EXPECT_TRUE(list(close)) << close;
	EXPECT_FALSE(list("A.BC"));
}

// Many names each met twice, the twins later and in another order: each
// listed once, through every growth of the record.
TEST_F(Listing, ManyTwinsMetLaterInAnotherOrderAreEachListedOnce)
{
	const int count = 100000;
	for (int i = 0; i < count; i++)
		ASSERT_TRUE(list(numbered('F', i, i % 2 ? "DOC" : "TXT"))) << i;
	for (int i = count - 1; i >= 0; i -= 3)
		ASSERT_FALSE(list(numbered('F', i, i % 2 ? "DOC" : "TXT"))) << i;
	for (int i = 0; i < count; i += 3)
		ASSERT_TRUE(list(numbered('F', i, "IDX"))) << i;
}

// Where no memory can be had, every name is still listed, and the names
// noted while there was memory stay known: where the table cannot grow it
// fills up and notes no more, and where no block can be had it notes no
// more. A new search with memory again is exact again.
TEST_F(Listing, WithoutMemoryEveryNameIsStillListed)
{
	const struct {
		long allocations;    // given before the allocator refuses all
		size_t largest;      // the largest allocation it gives
		int known, noted;    // names known at the end; names noted
		const char *what;
	} cases[] = {
		{0, 0, 0, 0, "no memory at all"},
		{1, 0, 0, 0, "the first table only"},
		{3, 0, 63, 63, "the first table, places for blocks and a block, then none"},
		{8, 0, 512, 512, "some growths, then no more blocks"},
		{-1, 4096, 1023, 1023, "nothing above 4 KiB: a table of 1,024 slots at most"},
	};
	for (const auto &c : cases) {
		end_listing(names);
		ration = Rationed{c.allocations, c.largest, 0};
		int noted = 0;
		for (int i = 0; i < 2000; i++) {
			ASSERT_TRUE(list(numbered('M', i))) << c.what << ": " << i;
			noted += !list(numbered('M', i));
		}
		EXPECT_GT(ration.refused, 0) << c.what << ": the allocator never refused";
		EXPECT_EQ(noted, c.noted) << c.what;
		int known = 0;
		for (int i = 0; i < 2000; i++)
			known += !list(numbered('M', i));
		EXPECT_EQ(known, c.known) << c.what;
		ration = Rationed();
		begin_listing(names);
		for (int i = 0; i < 2000; i++) {
			ASSERT_TRUE(list(numbered('M', i))) << c.what << ", memory again: " << i;
			ASSERT_FALSE(list(numbered('M', i))) << c.what << ", memory again: " << i;
		}
	}
}

TEST_F(Listing, ANewSearchForgetsTheNamesOfTheLastOne)
{
	EXPECT_TRUE(list("A.DOC"));
	EXPECT_TRUE(list("B.DOC"));
	begin_listing(names);
	EXPECT_TRUE(list("B.DOC"));
	EXPECT_TRUE(list("A.DOC"));
	EXPECT_FALSE(list("A.DOC"));
}

} // namespace
