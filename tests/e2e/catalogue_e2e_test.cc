// The real qelstart writing catalogues on a real drive: bytes, fallbacks,
// refusals, a full disk, the directory it leaves, and two runs at once.
#include "tests/e2e/e2e.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CatalogueRun : public EndToEnd {
protected:
	// Runs qelstart to its end without a terminal, keys from /dev/null.
	void run_to_end(const std::string &start_directory = "", long file_size_limit = -1)
	{
		PipedResult result = run_without_terminal("", "", start_directory, file_size_limit);
		EXPECT_EQ(result.status, 0) << result.output;
	}

	// Makes `count` empty files PREFIXn.EXTENSION in the drive's directory `dir`.
	void add_files(const std::string &dir, const std::string &prefix, int count, const std::string &extension)
	{
		for (int i = 0; i < count; i++)
			write_file(drive / (dir + "/" + prefix + std::to_string(i) + "." + extension), "");
	}

	void make_data_directories()
	{
		for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
			make_dirs(drive / dir);
	}

	// The catalogue a directory should get: its matching names in host order.
	static std::string expected_catalogue(const std::string &dir, const std::string &extension)
	{
		std::string text;
		for (const std::string &name : list_dir(dir)) {
			size_t dot = name.rfind('.');
			if (dot != std::string::npos && name.substr(dot + 1) == extension)
				text += name + ",";
		}
		return text;
	}
};

TEST_F(CatalogueRun, EachDataDirectoryGetsItsCatalogue)
{
	make_data_directories();
	for (const char *name : {"LETTER.DOC", "MEMO.DOC", "ABCDEFGH.DOC", "NOTES.TXT"})
		write_file(drive / ("qel/dm/" + std::string(name)), "x");
	write_file(drive / "qel/mail/IN.MAL", "x");
	write_file(drive / "qel/idx/IDXDIR.UTL", std::string(3000, 'o')); // an old, longer catalogue
	run_to_end();
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), expected_catalogue(drive / "qel/dm", "DOC"));
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL").size(), 11u + 9u + 13u);
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "IN.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
}

TEST_F(CatalogueRun, NamesPastOneBufferAllArriveInDirectoryOrder)
{
	make_data_directories();
	add_files("qel/dm", "N", 300, "DOC");
	run_to_end();
	std::string catalogue = read_file(drive / "qel/dm/DOCDIR.UTL");
	EXPECT_GT(catalogue.size(), 512u);
	EXPECT_EQ(catalogue, expected_catalogue(drive / "qel/dm", "DOC"));
}

TEST_F(CatalogueRun, FoldedNamesAndHostNamesDosCannotSee)
{
	make_dirs(drive / "QEL/Dm");
	for (const char *name : {"letter.doc", "Memo.Doc", "a,b.doc", "two.dots.doc", "longer_than8.doc", "new\nline.doc"})
		write_file(drive / ("QEL/Dm/" + std::string(name)), "");
	run_to_end();
	std::string catalogue = read_file(drive / "QEL/Dm/DOCDIR.UTL");
	EXPECT_TRUE(catalogue == "LETTER.DOC,MEMO.DOC," || catalogue == "MEMO.DOC,LETTER.DOC,") << catalogue;
}

struct Fallback {
	const char *name;
	std::vector<std::string> present;
	std::vector<std::string> catalogue_paths; // under the drive; "start" is the start directory
};

class CatalogueFallbackRun : public CatalogueRun, public ::testing::WithParamInterface<Fallback> {};

TEST_P(CatalogueFallbackRun, MissingDirectoriesFallBackToTheDirectoryCurrentThen)
{
	const Fallback &c = GetParam();
	make_dirs(drive / "start");
	for (const std::string &dir : c.present)
		make_dirs(drive / dir);
	write_file(drive / "start/HERE.DOC", "");
	run_to_end(drive / "start");
	for (const std::string &path : c.catalogue_paths)
		EXPECT_NE(read_file(drive / path), "<missing>") << path;
	if (c.catalogue_paths[0] == "start/DOCDIR.UTL") {
		EXPECT_EQ(read_file(drive / "start/DOCDIR.UTL"), "HERE.DOC,");
	}
}

INSTANTIATE_TEST_SUITE_P(
	Drives, CatalogueFallbackRun,
	::testing::Values(Fallback{"DocumentsMissing", {"qel/mail", "qel/idx"}, {"start/DOCDIR.UTL", "qel/mail/MALDIR.UTL", "qel/idx/IDXDIR.UTL"}},
			  Fallback{"MailMissing", {"qel/dm", "qel/idx"}, {"qel/dm/DOCDIR.UTL", "qel/dm/MALDIR.UTL", "qel/idx/IDXDIR.UTL"}},
			  Fallback{"NonePresent", {}, {"start/DOCDIR.UTL", "start/MALDIR.UTL", "start/IDXDIR.UTL"}}),
	[](const ::testing::TestParamInfo<Fallback> &info) { return std::string(info.param.name); });

TEST_F(CatalogueRun, RelativeDriveRootStaysTheSameDriveAfterTheFirstJob)
{
	make_data_directories();
	write_file(drive / "qel/mail/IN.MAL", "");
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = base_environment(home.path);
	options.environment.push_back("DOS_ROOT=.");
	options.directory = drive.path;
	EXPECT_EQ(run_piped(options, "").status, 0);
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "IN.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
}

TEST_F(CatalogueRun, InterpreterStartsInTheLastDataDirectory)
{
	make_data_directories();
	std::string script = home / "where.sh";
	write_file(script, "#!/bin/sh\npwd >> " + (home / "where.txt") + "\n");
	chmod(script.c_str(), 0755);
	RunOptions options;
	options.environment = environment(script);
	start(options);
	wait_for_panel();
	send_keys(run, "D");
	ASSERT_TRUE(wait_until(run, [&] { return read_file(home / "where.txt").size() > 2 * drive.path.size(); }));
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	std::string idx = drive.path + "/qel/idx\n";
	EXPECT_EQ(read_file(home / "where.txt"), idx + idx);
}

TEST_F(CatalogueRun, RefusedCatalogueFilesAreLeftAsTheyWere)
{
	make_data_directories();
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/mail/B.MAL", "");
	write_file(home / "precious", "keep me");
	symlink((home / "precious").c_str(), (drive / "qel/dm/DOCDIR.UTL").c_str());
	mkdir((drive / "qel/mail/MALDIR.UTL").c_str(), 0755);
	write_file(drive / "qel/idx/IDXDIR.UTL", "old");
	chmod((drive / "qel/idx/IDXDIR.UTL").c_str(), 0444);
	run_to_end();
	EXPECT_EQ(read_file(home / "precious"), "keep me");
	struct stat st;
	ASSERT_EQ(lstat((drive / "qel/dm/DOCDIR.UTL").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	ASSERT_EQ(lstat((drive / "qel/mail/MALDIR.UTL").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "old");
}

TEST_F(CatalogueRun, FifoNamedLikeACatalogueDoesNotHang)
{
	make_data_directories();
	mkfifo((drive / "qel/dm/DOCDIR.UTL").c_str(), 0644);
	write_file(drive / "qel/mail/B.MAL", "");
	run_to_end();
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
}

TEST_F(CatalogueRun, FullDiskCutsOneCatalogueQuietlyAndTheNextJobsStillWrite)
{
	make_data_directories();
	add_files("qel/dm", "OTHER", 200, "TXT");
	add_files("qel/dm", "F", 200, "DOC");
	write_file(drive / "qel/mail/B.MAL", "");
	run_to_end("", 1024);
	std::string expected = expected_catalogue(drive / "qel/dm", "DOC");
	ASSERT_GT(expected.size(), 1024u);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), expected.substr(0, 1024));
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
}

TEST_F(CatalogueRun, TwoRunsAtOnceNeverMixTheirOutput)
{
	make_data_directories();
	add_files("qel/dm", "D", 3000, "DOC");
	std::string expected = expected_catalogue(drive / "qel/dm", "DOC");
	for (int round = 0; round < 5; round++) {
		pid_t other = fork();
		if (other == 0)
			_exit(run_without_terminal().status);
		PipedResult mine = run_without_terminal();
		int status = 0;
		waitpid(other, &status, 0);
		EXPECT_EQ(mine.status, 0);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), expected) << "round " << round;
	}
}

} // namespace

namespace {

class CatalogueLock : public EndToEnd {};

TEST_F(CatalogueLock, CatalogueLockedForGoodIsLeftAsItWasAndTheRunGoesOn)
{
	for (const char *dir : {"qel/dm", "qel/mail"})
		make_dirs(drive / dir);
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/dm/DOCDIR.UTL", "OLD.DOC,");
	write_file(drive / "qel/mail/B.MAL", "");
	int held = open((drive / "qel/dm/DOCDIR.UTL").c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	PipedResult result = run_without_terminal();
	close(held);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "OLD.DOC,");
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
}

} // namespace
