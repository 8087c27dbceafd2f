// The real qelstart writing catalogues on a real drive: bytes, fallbacks,
// refusals, a full disk, the directory it leaves, and two runs at once.
#include "tests/e2e/e2e.h"

#include <fcntl.h>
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

	void make_data_directories()
	{
		for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
			make_dirs(drive / dir);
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
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), catalogue_of(drive / "qel/dm", "DOC"));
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
	EXPECT_EQ(catalogue, catalogue_of(drive / "qel/dm", "DOC"));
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

// Test names and failure messages show the case by its name.
void PrintTo(const Fallback &c, std::ostream *out)
{
	*out << c.name;
}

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

// A DOS_ROOT naming no directory, as a mistyped one would, and an argument
// such as --help: a full run all the same, every catalogue in the directory
// current at start.
TEST_F(CatalogueRun, MissingDriveRootPutsEveryCatalogueInTheStartDirectory)
{
	make_dirs(drive / "start");
	write_file(drive / "start/HERE.DOC", "");
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = base_environment(home.path);
	options.environment.push_back("DOS_ROOT=" + (drive / "no/such/drive"));
	options.arguments = {"--help"};
	options.directory = drive / "start";
	PipedResult result = run_piped(options, "");
	EXPECT_EQ(result.status, 0);
	EXPECT_NE(result.output.find("Version 2.40"), std::string::npos) << result.output;
	EXPECT_EQ(read_file(drive / "start/DOCDIR.UTL"), "HERE.DOC,");
	EXPECT_EQ(read_file(drive / "start/MALDIR.UTL"), "");
	EXPECT_EQ(read_file(drive / "start/IDXDIR.UTL"), "");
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
	ASSERT_EQ(symlink((home / "precious").c_str(), (drive / "qel/dm/DOCDIR.UTL").c_str()), 0);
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

TEST_F(CatalogueRun, FullDiskLeavesThatCatalogueAsItWasAndTheNextJobsStillWrite)
{
	make_data_directories();
	add_files("qel/dm", "OTHER", 200, "TXT");
	add_files("qel/dm", "F", 200, "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	write_file(drive / "qel/mail/B.MAL", "");
	ASSERT_GT(catalogue_of(drive / "qel/dm", "DOC").size(), 1024u);
	run_to_end("", 1024);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
}

TEST_F(CatalogueRun, TwoRunsAtOnceNeverMixTheirOutput)
{
	make_data_directories();
	add_files("qel/dm", "D", 3000, "DOC");
	std::string expected = catalogue_of(drive / "qel/dm", "DOC");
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

// A shared root is often mode 0711: it can be searched, not read. A name
// that exists as given or in capitals needs no read of the directory.
TEST_F(CatalogueRun, DirectoriesThatCanBeSearchedButNotReadStillLeadToTheDataDirectories)
{
	make_data_directories();
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/mail/B.MAL", "");
	write_file(drive / "qel/idx/C.IDX", "");
	make_dirs(drive / "start");
	hand_over(drive.path);
	hand_over(home.path);
	for (const std::string &dir : {drive.path, drive / "qel"})
		ASSERT_EQ(chmod(dir.c_str(), 0311), 0); // no read, even for the owner
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = environment("");
	options.directory = drive / "start";
	options.as_ordinary_user = true;
	EXPECT_EQ(run_piped(options, "").status, 0);
	chmod(drive.path.c_str(), 0755);
	chmod((drive / "qel").c_str(), 0755);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "C.IDX,");
	EXPECT_EQ(list_dir(drive / "start"), std::vector<std::string>{});
}

// Directories below `top`, one per name, reached through descriptors so
// that the whole path may be longer than the host's longest path.
struct DeepTree {
	std::vector<int> fds; // fds[i] is the directory of names[i]
	std::vector<std::string> names;
	std::string path;

	DeepTree(const std::string &top, int depth)
	{
		fds.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
		names.push_back(top);
		path = top;
		for (int i = 0; i < depth; i++) {
			std::string name = std::to_string(i) + std::string(240, 'd');
			mkdirat(fds.back(), name.c_str(), 0755);
			fds.push_back(openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
			names.push_back(name);
			path += "/" + name;
		}
	}

	int bottom() const { return fds.back(); }

	~DeepTree()
	{
		for (size_t i = fds.size() - 1; i > 0; i--) {
			remove_below(fds[i]);
			close(fds[i]);
			unlinkat(fds[i - 1], names[i].c_str(), AT_REMOVEDIR);
		}
		close(fds[0]);
	}

	// Removes the files and directories (one level of each) in `dir` but the chain.
	static void remove_below(int dir)
	{
		for (const char *sub : {"qel/dm", "qel/mail", "qel/idx", "qel"}) {
			int fd = openat(dir, sub, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (fd >= 0) {
				for (const char *name : {"A.DOC", "B.MAL", "DOCDIR.UTL", "MALDIR.UTL", "IDXDIR.UTL"})
					unlinkat(fd, name, 0);
				close(fd);
			}
			unlinkat(dir, sub, AT_REMOVEDIR);
		}
		for (const char *name : {"A.DOC", "DOCDIR.UTL", "MALDIR.UTL", "IDXDIR.UTL"})
			unlinkat(dir, name, 0);
	}
};

bool exists_at(int dir, const std::string &name)
{
	struct stat st;
	return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A relative DOS_ROOT under a directory deeper than the host's longest path:
// the data directories cannot be reached, so every job stays where the run
// started, never in a data directory of another drive.
TEST_F(CatalogueRun, RelativeDriveRootUnderAVeryDeepDirectoryNeverLeadsElsewhere)
{
	DeepTree tree(drive.path, 20);
	ASSERT_GT(tree.path.size(), 4096u);
	int bottom = tree.bottom();
	ASSERT_GE(bottom, 0);
	for (const char *dir : {"qel", "qel/dm", "qel/mail"})
		ASSERT_EQ(mkdirat(bottom, dir, 0755), 0);
	close(openat(bottom, "qel/dm/A.DOC", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
	close(openat(bottom, "A.DOC", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
	RunOptions options;
	options.program = QELSTART_PATH;
	options.environment = base_environment(home.path);
	options.environment.push_back("DOS_ROOT=.");
	options.directory = tree.path;
	EXPECT_EQ(run_piped(options, "").status, 0);
	for (const char *name : {"qel/dm/DOCDIR.UTL", "qel/dm/MALDIR.UTL", "qel/dm/IDXDIR.UTL", "qel/mail/MALDIR.UTL"})
		EXPECT_FALSE(exists_at(bottom, name)) << name;
	for (const char *name : {"DOCDIR.UTL", "MALDIR.UTL", "IDXDIR.UTL"})
		EXPECT_TRUE(exists_at(bottom, name)) << name;
}

} // namespace
