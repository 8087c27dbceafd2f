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

// The DOS name of number `i` with first letter `letter` and extension `extension`.
std::string numbered(char letter, int i, const char *extension = "DOC")
{
	char name[DOS_NAME_MAX + 1];
	snprintf(name, sizeof name, "%c%07d.%s", letter, i % 10000000, extension);
	return name;
}

class Listing : public ::testing::Test {
protected:
	ListedNames *names = new ListedNames();
	std::vector<std::string> met;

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

	// Notes the match `capitals` as the walk gives it, NUL-padded; false
	// when it could not be noted.
	bool meet(const std::string &capitals, unsigned char attribute = 0x20)
	{
		char padded[DOS_NAME_MAX + 1] = {};
		capitals.copy(padded, DOS_NAME_MAX);
		if (!note_match(names, padded, attribute))
			return false;
		met.push_back(capitals);
		return true;
	}

	// Decides the matches met and gives, for each in the order met, '1'
	// where it is listed and '0' where it is a twin of an earlier one. The
	// matches listed come in the order met, so each listed one is the next
	// of them.
	std::string decide()
	{
		decide_listing(names);
		std::string flags;
		char capitals[DOS_NAME_MAX + 1];
		unsigned char attribute;
		bool more = next_listed(names, capitals, &attribute);
		for (const std::string &name : met) {
			bool listed = more && name == capitals;
			flags += listed ? '1' : '0';
			if (listed) {
				EXPECT_EQ(attribute, 0x20) << name << ": the attribute given is the one noted";
				more = next_listed(names, capitals, &attribute);
			}
		}
		EXPECT_FALSE(more) << capitals << " is listed but was never met";
		met.clear();
		return flags;
	}
};

// A directory of capital names, then as many names of other spellings
// that have no twin: every one is listed, none is taken for a twin, however
// many names came before (a filter of the capital names would answer
// "maybe" for some, and a filesystem that ignores case would confirm them);
// then each met again, a twin.
TEST_F(Listing, ManyCapitalNamesThenOthersWithoutTwinsAreEveryOneListed)
{
	const int capitals = 300000, others = 100000;
	for (int i = 0; i < capitals; i++)
		ASSERT_TRUE(meet(numbered('C', i))) << i;
	for (int i = 0; i < others; i++)
		ASSERT_TRUE(meet(numbered('L', i))) << i;
	for (int i = 0; i < capitals; i += 7)
		ASSERT_TRUE(meet(numbered('C', i))) << i;
	for (int i = 0; i < others; i += 7)
		ASSERT_TRUE(meet(numbered('L', i))) << i;
	std::string flags = decide();
	EXPECT_EQ(flags.find('0'), size_t{capitals + others}) << "a name without a twin taken for one";
	EXPECT_EQ(flags.find('1', capitals + others), std::string::npos) << "a twin listed";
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
	std::string expected;
	for (const auto &c : cases) {
		std::string twin = numbered('T', name++);
		for (const char *p = c.order; *p != '\0'; p++)
			ASSERT_TRUE(meet(*p == 'T' ? twin : numbered('N', name++)));
		expected += c.listed;
	}
	// Names that share a prefix, a base or an extension are not twins.
	for (const char *close : {"A", "A.B", "A.BC", "AB", "AB.C", "A.C", "B.A", "ABCDEFGH", "ABCDEFGH.A", "ABCDEFG.HA",
				  "\xe9.DOC", "\x90.DOC"}) {
		ASSERT_TRUE(meet(close));
		expected += '1';
	}
	ASSERT_TRUE(meet("A.BC"));
	expected += '0';
	EXPECT_EQ(decide(), expected);
}

// Many names each met twice, the twins later and in another order, and
// one name met in many places: each listed once, where it was first met.
TEST_F(Listing, ManyTwinsMetLaterInAnotherOrderAreEachListedOnce)
{
	const int count = 100000;
	std::string expected;
	for (int i = 0; i < count; i++) {
		ASSERT_TRUE(meet(numbered('F', i, i % 2 ? "DOC" : "TXT"))) << i;
		expected += '1';
		if (i % 1000 == 0) {
			ASSERT_TRUE(meet("OFTEN.DOC"));
			expected += i == 0 ? '1' : '0';
		}
	}
	for (int i = count - 1; i >= 0; i -= 3) {
		ASSERT_TRUE(meet(numbered('F', i, i % 2 ? "DOC" : "TXT"))) << i;
		expected += '0';
	}
	for (int i = 0; i < count; i += 3) {
		ASSERT_TRUE(meet(numbered('F', i, "IDX"))) << i;
		expected += '1';
	}
	EXPECT_EQ(decide(), expected);
}

// Where no memory can be had to note a match, note_match says so (the
// search then gives it unnoted); where none can be had to decide, every
// match noted is listed, twins too, so no name is ever lost. A new search
// with memory again is exact again.
TEST_F(Listing, WithoutMemoryNoNameIsLost)
{
	const struct {
		long allocations; // given before the allocator refuses all
		size_t largest;   // the largest allocation it gives
		int meet;         // matches met, each name twice in a row
		int noted;
		bool exact;       // the twins among those noted are found
		const char *what;
	} cases[] = {
		{0, 0, 2000, 0, true, "no memory at all"},
		{2, 0, 2000, 256, false, "room for one block of matches, none for another or for keys"},
		{3, 0, 256, 256, false, "one block and the keys, no scratch memory to sort them"},
		{-1, 4096, 2000, 2000, false, "nothing above 4 KiB: every match noted, no room for their keys"},
	};
	for (const auto &c : cases) {
		end_listing(names);
		ration = Rationed{c.allocations, c.largest, 0};
		begin_listing(names);
		for (int i = 0; i < c.meet && meet(numbered('M', i / 2)); i++)
			;
		EXPECT_EQ(static_cast<int>(met.size()), c.noted) << c.what;
		std::string expected;
		for (int i = 0; i < c.noted; i++)
			expected += c.exact && i % 2 ? '0' : '1';
		EXPECT_EQ(decide(), expected) << c.what;
		EXPECT_GT(ration.refused, 0) << c.what << ": the allocator never refused";

		ration = Rationed();
		begin_listing(names);
		expected.clear();
		for (int i = 0; i < 2000; i++) {
			ASSERT_TRUE(meet(numbered('M', i / 2))) << c.what << ", memory again: " << i;
			expected += i % 2 ? '0' : '1';
		}
		EXPECT_EQ(decide(), expected) << c.what << ", memory again";
	}
}

TEST_F(Listing, ANewSearchForgetsTheMatchesOfTheLastOne)
{
	ASSERT_TRUE(meet("A.DOC"));
	ASSERT_TRUE(meet("B.DOC"));
	EXPECT_EQ(decide(), "11");
	begin_listing(names);
	ASSERT_TRUE(meet("B.DOC"));
	ASSERT_TRUE(meet("A.DOC"));
	ASSERT_TRUE(meet("A.DOC"));
	EXPECT_EQ(decide(), "110");
}

} // namespace
