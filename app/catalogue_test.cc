// The catalogue jobs against the in-memory drive: bytes, fallbacks, order.
#include "app/qelstart.h"
#include "platform/dos.h"
#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace {

void add_data_directories()
{
	fake::add_directory("/QEL");
	fake::add_directory("/QEL/DM");
	fake::add_directory("/QEL/MAIL");
	fake::add_directory("/QEL/IDX");
}

void run_all_jobs()
{
	for (const CatalogueJob &job : catalogue_jobs)
		write_catalogue(job);
}

std::string catalogue(const std::string &directory, const std::string &name)
{
	fake::Entry *entry = fake::find_entry(directory, name);
	return entry == nullptr ? "<missing>" : entry->contents;
}

class Catalogue : public ::testing::Test {
protected:
	void SetUp() override
	{
		fake::reset();
		add_data_directories();
	}
};

TEST_F(Catalogue, JobsTableIsTheThreeDataDirectoriesInOrder)
{
	EXPECT_STREQ(catalogue_jobs[0].directory, "/qel/dm");
	EXPECT_STREQ(catalogue_jobs[0].pattern, "*.doc");
	EXPECT_STREQ(catalogue_jobs[0].catalogue_file, "DOCDIR.UTL");
	EXPECT_STREQ(catalogue_jobs[1].directory, "/qel/mail");
	EXPECT_STREQ(catalogue_jobs[1].pattern, "*.mal");
	EXPECT_STREQ(catalogue_jobs[1].catalogue_file, "maldir.utl");
	EXPECT_STREQ(catalogue_jobs[2].directory, "/qel/idx");
	EXPECT_STREQ(catalogue_jobs[2].pattern, "*.idx");
	EXPECT_STREQ(catalogue_jobs[2].catalogue_file, "idxdir.utl");
}

TEST_F(Catalogue, NamesInSearchOrderEachFollowedByAComma)
{
	fake::add_file("/QEL/DM", "LETTER.DOC");
	fake::add_file("/QEL/DM", "NOTES.TXT");
	fake::add_file("/QEL/DM", "MEMO.DOC");
	fake::add_file("/QEL/MAIL", "LONGNAME.MAL");
	run_all_jobs();
	EXPECT_EQ(catalogue("/QEL/DM", "DOCDIR.UTL"), "LETTER.DOC,MEMO.DOC,");
	EXPECT_EQ(catalogue("/QEL/MAIL", "MALDIR.UTL"), "LONGNAME.MAL,");
	EXPECT_EQ(catalogue("/QEL/IDX", "IDXDIR.UTL"), "");
}

TEST_F(Catalogue, OldCatalogueIsCutBeforeWriting)
{
	fake::add_file("/QEL/DM", "DOCDIR.UTL");
	fake::find_entry("/QEL/DM", "DOCDIR.UTL")->contents = "OLD1.DOC,OLD2.DOC,OLD3.DOC,";
	fake::add_file("/QEL/DM", "A.DOC");
	run_all_jobs();
	EXPECT_EQ(catalogue("/QEL/DM", "DOCDIR.UTL"), "A.DOC,");
}

TEST_F(Catalogue, SearchStartsBeforeTheFileIsCreatedAndEachFileIsClosedBeforeTheNextJob)
{
	fake::add_file("/QEL/DM", "A.DOC");
	write_catalogue(catalogue_jobs[0]);
	write_catalogue(catalogue_jobs[1]);
	std::vector<std::string> expected = {
		"change_directory /qel/dm", "find_first *.doc", "create_file DOCDIR.UTL",
		"put_text A.DOC", "put_text ,", "find_next", "close_file",
		"change_directory /qel/mail", "find_first *.mal", "create_file maldir.utl", "close_file",
	};
	EXPECT_EQ(fake::state.calls, expected);
}

struct FallbackCase {
	const char *name;
	std::vector<std::string> present;              // data directories that exist
	std::vector<std::string> catalogue_directories; // where DOCDIR, MALDIR, IDXDIR land
	std::string last_directory;
};

// Test names and failure messages show the case by its name.
void PrintTo(const FallbackCase &c, std::ostream *out)
{
	*out << c.name;
}

class CatalogueFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(CatalogueFallback, MissingDirectoryLeavesTheJobWhereThePreviousOneStood)
{
	const FallbackCase &c = GetParam();
	fake::reset();
	fake::add_directory("/QEL");
	for (const std::string &dir : c.present)
		fake::add_directory(dir);
	for (const std::string &dir : c.present)
		fake::add_file(dir, "X.DOC"), fake::add_file(dir, "X.MAL"), fake::add_file(dir, "X.IDX");
	fake::add_file("/START", "START.DOC");
	run_all_jobs();
	const char *files[] = {"DOCDIR.UTL", "MALDIR.UTL", "IDXDIR.UTL"};
	for (int i = 0; i < 3; i++)
		EXPECT_NE(fake::find_entry(c.catalogue_directories[i], files[i]), nullptr)
			<< files[i] << " not in " << c.catalogue_directories[i];
	EXPECT_EQ(fake::state.current_directory, c.last_directory);
}

INSTANTIATE_TEST_SUITE_P(
	Jobs, CatalogueFallback,
	::testing::Values(
		FallbackCase{"AllPresent", {"/QEL/DM", "/QEL/MAIL", "/QEL/IDX"}, {"/QEL/DM", "/QEL/MAIL", "/QEL/IDX"}, "/QEL/IDX"},
		FallbackCase{"DocumentsMissing", {"/QEL/MAIL", "/QEL/IDX"}, {"/START", "/QEL/MAIL", "/QEL/IDX"}, "/QEL/IDX"},
		FallbackCase{"MailMissing", {"/QEL/DM", "/QEL/IDX"}, {"/QEL/DM", "/QEL/DM", "/QEL/IDX"}, "/QEL/IDX"},
		FallbackCase{"IndexMissing", {"/QEL/DM", "/QEL/MAIL"}, {"/QEL/DM", "/QEL/MAIL", "/QEL/MAIL"}, "/QEL/MAIL"},
		FallbackCase{"NonePresent", {}, {"/START", "/START", "/START"}, "/START"}),
	[](const ::testing::TestParamInfo<FallbackCase> &info) { return std::string(info.param.name); });

TEST_F(Catalogue, DocumentsMissingListsTheStartDirectory)
{
	fake::reset();
	fake::add_file("/START", "HERE.DOC");
	write_catalogue(catalogue_jobs[0]);
	EXPECT_EQ(catalogue("/START", "DOCDIR.UTL"), "HERE.DOC,");
}

TEST_F(Catalogue, UnopenableFileEndsTheJobQuietlyAndTheNextJobRuns)
{
	fake::add_file("/QEL/DM", "A.DOC");
	fake::add_file("/QEL/DM", "B.DOC");
	fake::add_file("/QEL/DM", "DOCDIR.UTL", ATTR_READ_ONLY);
	fake::add_file("/QEL/MAIL", "M.MAL");
	run_all_jobs();
	EXPECT_EQ(catalogue("/QEL/DM", "DOCDIR.UTL"), "");
	EXPECT_EQ(catalogue("/QEL/MAIL", "MALDIR.UTL"), "M.MAL,");
	for (const std::string &call : fake::state.calls)
		EXPECT_NE(call, "put_text A.DOC");
	// The search is walked to its end, so it holds no directory afterwards.
	long next_calls = std::count(fake::state.calls.begin(), fake::state.calls.end(), "find_next");
	EXPECT_GE(next_calls, 2);
}

TEST_F(Catalogue, FailedWriteLosesLaterNamesButLaterJobsStillWrite)
{
	fake::add_file("/QEL/DM", "FIRST.DOC");
	fake::add_file("/QEL/DM", "SECOND.DOC");
	fake::add_file("/QEL/IDX", "I.IDX");
	fake::state.write_limit = 13; // "FIRST.DOC," and three bytes more
	write_catalogue(catalogue_jobs[0]);
	fake::state.write_limit = -1;
	write_catalogue(catalogue_jobs[1]);
	write_catalogue(catalogue_jobs[2]);
	EXPECT_EQ(catalogue("/QEL/DM", "DOCDIR.UTL"), "FIRST.DOC,SEC");
	EXPECT_EQ(catalogue("/QEL/IDX", "IDXDIR.UTL"), "I.IDX,");
}

} // namespace
