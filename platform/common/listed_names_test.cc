// The rule that lists each DOS name once per search, with the host's twin
// check scripted.
#include "platform/common/listed_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The host's answer to "is the capital spelling another listed entry?",
// and how often it was asked.
struct ScriptedHost {
	bool other_listed;
	int asked;
};

bool ask_host(void *context)
{
	ScriptedHost *host = static_cast<ScriptedHost *>(context);
	host->asked++;
	return host->other_listed;
}

class Listing : public ::testing::Test {
protected:
	ListedNames *names = new ListedNames();
	ScriptedHost host = {true, 0};

	void SetUp() override { begin_listing(names); }
	void TearDown() override
	{
		end_listing(names);
		delete names;
	}

	bool list(const std::string &capitals, bool in_capitals)
	{
		char padded[DOS_NAME_MAX + 1] = {}; // as a search's walk gives a name
		capitals.copy(padded, DOS_NAME_MAX);
		return list_once(names, padded, in_capitals, ask_host, &host);
	}
};

TEST_F(Listing, CapitalSpellingFirstHidesALaterTwinOnlyWhenTheHostConfirmsIt)
{
	EXPECT_TRUE(list("LETTER.DOC", true));
	EXPECT_FALSE(list("LETTER.DOC", false)) << "a twin of a listed capital spelling";
	EXPECT_EQ(host.asked, 1);
	host.other_listed = false; // one file reached by both spellings: a filesystem that ignores case
	EXPECT_TRUE(list("MEMO.DOC", true));
	EXPECT_TRUE(list("MEMO.DOC", false));
	EXPECT_FALSE(list("MEMO.DOC", false)) << "now in the exact set";
	EXPECT_FALSE(list("MEMO.DOC", true));
}

TEST_F(Listing, SpellingNotInCapitalsFirstHidesEveryLaterTwinWithoutAskingTheHost)
{
	EXPECT_TRUE(list("LETTER.DOC", false));
	EXPECT_FALSE(list("LETTER.DOC", true));
	EXPECT_FALSE(list("LETTER.DOC", false));
	EXPECT_EQ(host.asked, 0);
}

// On a drive of different names the host is asked only when the filter is
// wrong, which at this size is rare.
TEST_F(Listing, HostIsAskedOnlyWhenTheFilterCannotTell)
{
	host.other_listed = false;
	for (int i = 0; i < 32768; i++)
		ASSERT_TRUE(list("C" + std::to_string(i) + ".DOC", true)) << i;
	for (int i = 0; i < 32768; i++)
		ASSERT_TRUE(list("L" + std::to_string(i) + ".DOC", false)) << i;
	EXPECT_LT(host.asked, 100) << "of 32,768";
	for (int i = 0; i < 32768; i++) {
		ASSERT_FALSE(list("L" + std::to_string(i) + ".DOC", true)) << i;
		ASSERT_FALSE(list("L" + std::to_string(i) + ".DOC", false)) << i;
	}
}

TEST_F(Listing, ANewSearchForgetsTheNamesOfTheLastOne)
{
	host.other_listed = true;
	EXPECT_TRUE(list("A.DOC", true));
	EXPECT_TRUE(list("B.DOC", false));
	begin_listing(names);
	EXPECT_TRUE(list("B.DOC", true));
	EXPECT_TRUE(list("A.DOC", false)) << "the filter is empty again";
	EXPECT_EQ(host.asked, 0);
}

} // namespace
