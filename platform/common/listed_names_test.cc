// The record that lists each DOS name once per search: exact at any size,
// in any order of spellings, and never losing a name for want of memory.
#include "platform/common/listed_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An allocator that gives `left` more allocations and then fails, and
// counts those it was asked for.
struct Rationed {
	long left = -1; // -1: no end
	long asked = 0;
};
Rationed ration;

void *rationed_calloc(size_t count, size_t size)
{
	ration.asked++;
	if (ration.left == 0)
		return nullptr;
	if (ration.left > 0)
		ration.left--;
	return calloc(count, size);
}

class Listing : public ::testing::Test {
protected:
	ListedNames *names = new ListedNames();

	void SetUp() override
	{
		ration = Rationed();
		names->allocate = rationed_calloc;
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

// Where no memory can be had, names are still listed; those noted before
// are still known, and while the table has room it still takes new ones.
TEST_F(Listing, WithoutMemoryEveryNameIsStillListed)
{
	const struct {
		long allocations; // given before the allocator fails
		const char *what;
	} cases[] = {
		{0, "none at all"}, {1, "the first table only"}, {2, "the first table and places for blocks only"},
		{3, "the first block only"}, {8, "some growths"},
	};
	for (const auto &c : cases) {
		begin_listing(names);
		ration.left = c.allocations;
		ration.asked = 0;
		std::vector<bool> noted;
		for (int i = 0; i < 2000; i++) {
			ASSERT_TRUE(list(numbered('M', i))) << c.what << ": " << i;
			noted.push_back(!list(numbered('M', i)));
		}
		EXPECT_GT(ration.asked, c.allocations) << c.what << ": the allocator was never refused";
		for (int i = 0; i < 2000; i++)
			EXPECT_EQ(list(numbered('M', i)), !noted[i]) << c.what << ": " << i;
		if (c.allocations >= 3) {
			EXPECT_TRUE(noted[0] && noted[47]) << c.what << ": the first table's names";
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
