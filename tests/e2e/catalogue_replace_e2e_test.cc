// The real qelstart replacing catalogues whole: a reader sees the old one or
// the new one, a run that dies or meets a failed write leaves the old one,
// other names of the file are never written through, no lock holds a run
// up, and twins in other letter cases are settled the way DOS writes them.
#include "platform/posix/host_features.h"
#include "tests/e2e/e2e.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class CatalogueReplace : public EndToEnd {
protected:
	void SetUp() override
	{
		for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
			make_dirs(drive / dir);
	}

	// Host names in `dir` that no DOS search sees and no run should leave.
	static std::vector<std::string> leftovers(const std::string &dir)
	{
		std::vector<std::string> names;
		for (const std::string &name : list_dir(dir))
			if (name[0] == '.')
				names.push_back(name);
		return names;
	}

	PipedResult run_to_end(RunOptions options = RunOptions())
	{
		options.program = QELSTART_PATH;
		if (options.environment.empty())
			options.environment = environment("");
		if (options.directory.empty())
			options.directory = drive.path;
		return run_piped(options, "", 30000);
	}

};

TEST_F(CatalogueReplace, HardLinkedCatalogueNeverWritesThroughToItsOtherName)
{
	write_file(drive / "qel/dm/NEW.DOC", "");
	write_file(home / "elsewhere", "OTHER FILE,");
	ASSERT_EQ(link((home / "elsewhere").c_str(), (drive / "qel/dm/DOCDIR.UTL").c_str()), 0);
	EXPECT_EQ(run_to_end().status, 0);
	EXPECT_EQ(read_file(home / "elsewhere"), "OTHER FILE,");
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "NEW.DOC,");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

TEST_F(CatalogueReplace, PermissionBitsAndGroupOfTheOldCatalogueAreKept)
{
	write_file(drive / "qel/mail/MALDIR.UTL", "OLD.MAL,");
	chmod((drive / "qel/mail/MALDIR.UTL").c_str(), 0640);
	gid_t group = getegid();
	if (geteuid() == 0) {
		group = 4242; // root may give any group
		ASSERT_EQ(chown((drive / "qel/mail/MALDIR.UTL").c_str(), static_cast<uid_t>(-1), group), 0);
	}
	EXPECT_EQ(run_to_end().status, 0);
	struct stat st;
	ASSERT_EQ(stat((drive / "qel/mail/MALDIR.UTL").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(st.st_gid, group);
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "");
}

TEST_F(CatalogueReplace, ReaderAlwaysSeesTheOldCatalogueOrTheNewOneWhole)
{
	add_files("qel/dm", "D", 3000, "DOC");
	std::string whole = catalogue_of(drive / "qel/dm", "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", whole);
	std::atomic<bool> running{true};
	std::atomic<int> reads{0}, torn{0};
	std::thread reader([&] {
		while (running) {
			std::string seen = read_file(drive / "qel/dm/DOCDIR.UTL");
			reads++;
			if (seen != whole)
				torn++;
		}
	});
	for (int round = 0; round < 20; round++)
		EXPECT_EQ(run_to_end().status, 0);
	running = false;
	reader.join();
	EXPECT_GT(reads.load(), 0);
	EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

// A run that dies part-way through a catalogue, by a signal it can catch
// (a hang-up) or by one it cannot (a hard kill), leaves the previous
// catalogue and no new file beside it: on this filesystem the new file has
// no name until it is complete. A host without unnamed files gathers the
// content off the drive and writes it out at close under the first aside
// name, where the run is then held: a hard kill leaves that file alone,
// which a later run removes once it is old enough.
class KilledMidCatalogue : public CatalogueReplace, public ::testing::WithParamInterface<int> {};

TEST_P(KilledMidCatalogue, LeavesThePreviousCatalogueAndNothingBesideIt)
{
	int signal_number = GetParam();
	add_files("qel/dm", "D", 300, "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	RunOptions options;
	options.environment = faulty_environment(
		{"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_HOLD=" + (home / "release"), "QEL_FAULT_HELD=" + (home / "held")});
	start(options);
	ASSERT_TRUE(wait_for_text(run, 11, 15, "See Help Screen")) << screen();
	// The run is now held inside the first catalogue's first write.
	ASSERT_TRUE(wait_until(run, [&] { return read_file(home / "held") != "<missing>"; }));
	kill(run->pid, signal_number);
	EXPECT_EQ(wait_for_exit(run), -1);
	EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == signal_number);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	if (signal_number != SIGKILL) {
		EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	}
	if (signal_number != SIGKILL || HAVE_O_TMPFILE) {
		EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
		return;
	}
	std::string left = drive / "qel/dm/.DOCDIR.UTL.new00";
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{".DOCDIR.UTL.new00"});
	struct timespec twenty_minutes_ago[2] = {{time(nullptr) - 1200, 0}, {time(nullptr) - 1200, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), twenty_minutes_ago, 0), 0);
	EXPECT_EQ(run_to_end().status, 0);
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), catalogue_of(drive / "qel/dm", "DOC"));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledMidCatalogue, ::testing::Values(SIGHUP, SIGKILL),
			 [](const ::testing::TestParamInfo<int> &info) {
				 return std::string(info.param == SIGKILL ? "HardKill" : "HangUp");
			 });

// A write that fails once and then works again must not leave a catalogue
// with a hole in it: the job's new catalogue is given up as a whole.
TEST_F(CatalogueReplace, WriteThatFailsOnceLeavesThePreviousCatalogueNotOneWithAHole)
{
	add_files("qel/dm", "D", 300, "DOC");
	add_files("qel/mail", "M", 300, "MAL");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_AFTER=1024", "QEL_FAULT_ONCE=1"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	// Later writes work again, so the next catalogues are whole.
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), catalogue_of(drive / "qel/mail", "MAL"));
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
	for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
		EXPECT_EQ(leftovers(drive / dir), std::vector<std::string>{}) << dir;
}

// The inode number of `path`, or 0.
ino_t inode(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A reader that holds the catalogue open makes the rename fail (EBUSY on a
// mount of an SMB share, where the fault shim stands in for the server):
// after a short retry the catalogue is rewritten in place, never left
// stale, and holds exactly the new list, nothing of a longer old one.
TEST_F(CatalogueReplace, CatalogueHeldOpenIsRewrittenInPlaceAfterAShortRetryWithNoTailOfTheOldList)
{
	add_files("qel/dm", "D", 100, "DOC");
	std::string old_list;
	for (int i = 0; i < 500; i++)
		old_list += "PREVIOUS" + std::to_string(i % 10) + ".DOC,";
	write_file(drive / "qel/dm/DOCDIR.UTL", old_list);
	chmod((drive / "qel/dm/DOCDIR.UTL").c_str(), 0640);
	ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=all"});
	EXPECT_EQ(run_to_end(options).status, 0);
	std::string expected = catalogue_of(drive / "qel/dm", "DOC");
	ASSERT_LT(expected.size(), old_list.size());
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), expected);
	EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL"), before) << "rewritten in place";
	struct stat after;
	ASSERT_EQ(stat((drive / "qel/dm/DOCDIR.UTL").c_str(), &after), 0);
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

// Whatever the errno of a refused rename (a share's second client's
// holder gives EEXIST, a sticky directory EPERM, a directory closed to
// renames EACCES), a catalogue DOS could write is rewritten in place.
TEST_F(CatalogueReplace, RenameRefusedWithAnyErrnoRewritesTheCatalogueInPlace)
{
	add_files("qel/dm", "D", 50, "DOC");
	for (const char *error : {"EEXIST", "EPERM", "EACCES", "EBUSY"}) {
		write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
		ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
		RunOptions options;
		options.environment = faulty_environment(
			{"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=all", std::string("QEL_FAULT_RENAME_ERRNO=") + error});
		EXPECT_EQ(run_to_end(options).status, 0) << error;
		EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), catalogue_of(drive / "qel/dm", "DOC")) << error;
		EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL"), before) << error << ": rewritten in place";
		EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{}) << error;
	}
}

// A refusal that passes within the retry still ends in a whole replacement.
TEST_F(CatalogueReplace, RenameRefusedForAMomentStillReplacesTheCatalogueWhole)
{
	add_files("qel/dm", "D", 100, "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=3"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), catalogue_of(drive / "qel/dm", "DOC"));
	EXPECT_NE(inode(drive / "qel/dm/DOCDIR.UTL"), before) << "replaced by the rename";
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

// A holder that lets nobody write either (the rename refused, and the
// catalogue's open for writing too): both are tried again with back-off,
// so one that lets go within about two seconds still gets the new list;
// one that never does leaves the old list whole, and the run goes on.
TEST_F(CatalogueReplace, HolderThatAllowsNeitherIsWaitedForAndOtherwiseTheOldListStaysWhole)
{
	add_files("qel/dm", "D", 50, "DOC");
	add_files("qel/mail", "M", 10, "MAL");
	struct Case {
		const char *opens_refused;
		bool rewritten;
	} cases[] = {{"3", true}, {"all", false}};
	for (const Case &c : cases) {
		write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
		ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
		RunOptions options;
		options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=all",
							  std::string("QEL_FAULT_OPEN_BUSY=") + c.opens_refused});
		EXPECT_EQ(run_to_end(options).status, 0) << c.opens_refused;
		EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"),
			  c.rewritten ? catalogue_of(drive / "qel/dm", "DOC") : "PREVIOUS.DOC,")
			<< c.opens_refused;
		EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL"), before) << c.opens_refused;
		EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{}) << c.opens_refused;
		EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), catalogue_of(drive / "qel/mail", "MAL"));
	}
}

// An I/O error is no refusal: a rename answered with EIO (a share under
// concurrent use) is tried again, and replaces the catalogue once it
// passes; where it never does, the old catalogue stays whole, never
// rewritten in place, and nothing is left beside it.
TEST_F(CatalogueReplace, RenameAnsweredWithAnIoErrorIsTriedAgainAndNeverBecomesARewrite)
{
	add_files("qel/dm", "D", 50, "DOC");
	struct Case {
		const char *renames_failed;
		bool replaced;
	} cases[] = {{"2", true}, {"all", false}};
	for (const Case &c : cases) {
		write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
		ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
		RunOptions options;
		options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", std::string("QEL_FAULT_RENAME=") + c.renames_failed,
							  "QEL_FAULT_RENAME_ERRNO=EIO"});
		EXPECT_EQ(run_to_end(options).status, 0) << c.renames_failed;
		EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"),
			  c.replaced ? catalogue_of(drive / "qel/dm", "DOC") : "PREVIOUS.DOC,")
			<< c.renames_failed;
		EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL") != before, c.replaced) << c.renames_failed;
		EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{}) << c.renames_failed;
	}
}

// The aside file of a catalogue that could not be put in place is removed,
// the removal tried again when answered with EIO.
TEST_F(CatalogueReplace, RemovalOfTheNewFileAnsweredWithAnIoErrorIsTriedAgain)
{
	add_files("qel/dm", "D", 10, "DOC");
	write_file(drive / "elsewhere", "PREVIOUS.DOC,");
	ASSERT_EQ(link((drive / "elsewhere").c_str(), (drive / "qel/dm/DOCDIR.UTL").c_str()), 0);
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=all",
						  "QEL_FAULT_RENAME_ERRNO=EACCES", "QEL_FAULT_UNLINK_EIO=2"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

// A machine that sleeps at close for longer than the bound (by the run's own
// clock) may wake to find its aside name removed as a leftover and taken by
// another run: the run gives the name up, renaming and removing nothing
// under it, and the old catalogue stays whole. What it left, a later run
// removes once it is old enough.
TEST_F(CatalogueReplace, RunThatSleptAtCloseGivesUpItsAsideNameAndLeavesTheOldCatalogue)
{
	add_files("qel/dm", "D", 10, "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_SUSPEND=400"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{".DOCDIR.UTL.new00"});
}

// The rewrite in place never goes through a file with another name: a held
// catalogue that is a hard link stays as it was, and so does its other name.
TEST_F(CatalogueReplace, HeldCatalogueWithAnotherNameIsNeverRewrittenInPlace)
{
	add_files("qel/dm", "D", 10, "DOC");
	write_file(drive / "elsewhere", "PREVIOUS.DOC,");
	ASSERT_EQ(link((drive / "elsewhere").c_str(), (drive / "qel/dm/DOCDIR.UTL").c_str()), 0);
	add_files("qel/mail", "M", 10, "MAL");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_RENAME=all"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(read_file(drive / "elsewhere"), "PREVIOUS.DOC,");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), catalogue_of(drive / "qel/mail", "MAL"));
}

// Each data directory is flushed after its catalogue's rename, so a run
// that has ended has its catalogues on the disk.
TEST_F(CatalogueReplace, EachDataDirectoryIsFlushedAfterItsCatalogueTakesItsName)
{
	std::string log = home / "syncs";
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_SYNC_LOG=" + log});
	EXPECT_EQ(run_to_end(options).status, 0);
	std::string synced = read_file(log);
	for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
		EXPECT_NE(synced.find(drive / dir + "\n"), std::string::npos) << dir << " in:\n" << synced;
}

// The new catalogue reaches the disk before it takes the name: a flush that
// fails is a failed write, and the previous catalogue stays.
TEST_F(CatalogueReplace, FlushThatFailsLeavesThePreviousCatalogue)
{
	add_files("qel/dm", "D", 10, "DOC");
	add_files("qel/mail", "M", 10, "MAL");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	RunOptions options;
	options.environment = faulty_environment({"QEL_FAULT_FILE=/qel/dm/", "QEL_FAULT_SYNC_EIO=1"});
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), catalogue_of(drive / "qel/mail", "MAL"));
}

// A file size limit (a quota's stand-in) is a failed write like any other:
// started as a shell would start it, with SIGXFSZ at its default.
TEST_F(CatalogueReplace, FileSizeLimitIsAFailedWriteAndTheRunGoesOnInTheTerminal)
{
	add_files("qel/dm", "D", 300, "DOC");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	write_file(drive / "qel/mail/B.MAL", "");
	RunOptions options;
	options.file_size_limit = 1024;
	start(options);
	wait_for_panel();
	send_keys(run, "x");
	EXPECT_EQ(wait_for_exit(run), 0);
	EXPECT_TRUE(same_mode(terminal_mode(run), run->mode_before));
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "PREVIOUS.DOC,");
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "B.MAL,");
	EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "");
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

// Anyone who can read a catalogue can lock it; no lock holds up a run or
// leaves the catalogue stale.
TEST_F(CatalogueReplace, LockHeldOnTheCatalogueNeitherHoldsTheRunNorLeavesItStale)
{
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/dm/DOCDIR.UTL", "OLD.DOC,");
	for (int how : {LOCK_SH, LOCK_EX}) {
		int held = open((drive / "qel/dm/DOCDIR.UTL").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_EQ(flock(held, how), 0);
		PipedResult result = run_to_end();
		close(held);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
		write_file(drive / "qel/dm/DOCDIR.UTL", "OLD.DOC,");
	}
}

TEST_F(CatalogueReplace, CapitalTwinIsTheCatalogueRewritten)
{
	write_file(drive / "qel/mail/IN.MAL", "");
	write_file(drive / "qel/mail/maldir.utl", "SMALL LETTERS,");
	write_file(drive / "qel/mail/MALDIR.UTL", "CAPITALS,");
	EXPECT_EQ(run_to_end().status, 0);
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "IN.MAL,");
	EXPECT_EQ(read_file(drive / "qel/mail/maldir.utl"), "SMALL LETTERS,");
}

// Host names differing only in case are one DOS name, listed once.
TEST_F(CatalogueReplace, NamesDifferingOnlyInCaseAreListedOnce)
{
	for (const char *name : {"Letter.doc", "letter.DOC", "LETTER.DOC", "memo.doc", "Memo.Doc", "REPORT.DOC"})
		write_file(drive / ("qel/dm/" + std::string(name)), "");
	for (int i = 0; i < 200; i++) { // enough names not in capitals to fill a table or two
		write_file(drive / ("qel/idx/n" + std::to_string(i) + ".idx"), "");
		write_file(drive / ("qel/idx/N" + std::to_string(i) + ".Idx"), "");
	}
	EXPECT_EQ(run_to_end().status, 0);
	std::string catalogue = read_file(drive / "qel/dm/DOCDIR.UTL");
	std::vector<std::string> names;
	for (size_t start = 0, comma; (comma = catalogue.find(',', start)) != std::string::npos; start = comma + 1)
		names.push_back(catalogue.substr(start, comma - start));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"LETTER.DOC", "MEMO.DOC", "REPORT.DOC"})) << catalogue;
	std::string index = read_file(drive / "qel/idx/IDXDIR.UTL");
	EXPECT_EQ(std::count(index.begin(), index.end(), ','), 200) << index;
}

// Where no new file can be made beside the catalogue (a directory this
// user may not write), a catalogue this user may write is rewritten in
// place, as DOS's "w+" would; one the user may not open for writing (when
// the tests run as root: root's, mode 0644) stays as it was, and none is
// made where there was none.
TEST_F(CatalogueReplace, DirectoryWhereNoNewFileCanBeMadeHasAWritableCatalogueRewrittenInPlace)
{
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/dm/DOCDIR.UTL", std::string(3000, 'x'));
	chmod((drive / "qel/dm/DOCDIR.UTL").c_str(), 0666);
	write_file(drive / "qel/idx/B.IDX", "");
	write_file(drive / "qel/idx/IDXDIR.UTL", "OLD.IDX,");
	write_file(drive / "qel/mail/C.MAL", "");
	hand_over(drive.path);
	hand_over(home.path);
	bool idx_closed = geteuid() == 0 && chown((drive / "qel/idx/IDXDIR.UTL").c_str(), 0, 0) == 0; // root's, 0644
	ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
	for (const char *dir : {"qel/dm", "qel/mail", "qel/idx"})
		chmod((drive / dir).c_str(), 0555);
	RunOptions options;
	options.as_ordinary_user = true;
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
	EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL"), before);
	if (idx_closed) {
		EXPECT_EQ(read_file(drive / "qel/idx/IDXDIR.UTL"), "OLD.IDX,");
	}
	EXPECT_EQ(read_file(drive / "qel/mail/MALDIR.UTL"), "<missing>");
}

// A sticky directory refuses to rename over another user's file (EPERM),
// though that file is writable by all and DOS's "w+" would have rewritten
// it: it is rewritten in place.
TEST_F(CatalogueReplace, AnotherUsersWritableCatalogueInAStickyDirectoryIsRewrittenInPlace)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make another user's catalogue";
	write_file(drive / "qel/dm/A.DOC", "");
	write_file(drive / "qel/dm/DOCDIR.UTL", "PREVIOUS.DOC,");
	chmod((drive / "qel/dm/DOCDIR.UTL").c_str(), 0666);
	for (const char *dir : {"", "qel", "qel/mail", "qel/idx"})
		chmod((drive / dir).c_str(), 0755);
	chmod((drive / "qel/dm").c_str(), 01777);
	hand_over(home.path);
	ino_t before = inode(drive / "qel/dm/DOCDIR.UTL");
	RunOptions options;
	options.as_ordinary_user = true;
	EXPECT_EQ(run_to_end(options).status, 0);
	EXPECT_EQ(read_file(drive / "qel/dm/DOCDIR.UTL"), "A.DOC,");
	EXPECT_EQ(inode(drive / "qel/dm/DOCDIR.UTL"), before);
	struct stat st;
	ASSERT_EQ(stat((drive / "qel/dm/DOCDIR.UTL").c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 0u) << "still the other user's file";
	EXPECT_EQ(leftovers(drive / "qel/dm"), std::vector<std::string>{});
}

} // namespace
