// The DOS drive, file searches and file streams on real temporary directories.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/listed_names.h"
#include "platform/common/search.h"
#include "platform/common/start.h"
#include "platform/posix/host_features.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

std::string current_directory()
{
	char path[PATH_MAX];
	return getcwd(path, sizeof path) != nullptr ? path : "";
}

// Each test gets a drive of its own as DOS_ROOT and starts in its root.
class Drive : public ::testing::Test {
protected:
	TempDir root;
	std::string start;

	void SetUp() override
	{
		start = current_directory();
		setenv("DOS_ROOT", root.path.c_str(), 1);
		ASSERT_EQ(chdir(root.path.c_str()), 0);
	}

	void TearDown() override
	{
		ASSERT_EQ(chdir(start.c_str()), 0);
		unsetenv("DOS_ROOT");
	}

	// The names a search for `pattern` with `attribute` gives, in order.
	static std::vector<std::string> search(const char *pattern, int attribute = 0)
	{
		std::vector<std::string> names;
		FindRecord record;
		for (int found = find_first(pattern, attribute, &record); found == 0; found = find_next(&record))
			names.push_back(record.name);
		return names;
	}

public:
	// The host names of `dir` that DOS sees and `pattern` matches, in directory order, in capitals.
	static std::vector<std::string> expected_matches(const std::string &dir, const char *pattern)
	{
		char search_template[TEMPLATE_LENGTH];
		make_search_template(pattern, search_template);
		std::vector<std::string> names;
		for (const std::string &name : list_dir(dir)) {
			struct stat st;
			if (is_dos_name(name.c_str()) && template_matches(search_template, name.c_str()) &&
			    stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
				char capitals[DOS_NAME_MAX + 1];
				capital_name(name.c_str(), capitals);
				names.push_back(capitals);
			}
		}
		return names;
	}

protected:
	static void write_all_text(Stream *stream, const std::string &text)
	{
		put_text(text.c_str(), stream);
	}
};

TEST_F(Drive, SearchListsOrdinaryFilesOnlyInCapitalsInDirectoryOrder)
{
	std::string dm = root / "qel/dm";
	make_dirs(dm);
	for (const char *name : {"LETTER.DOC", "memo.doc", "ABCDEFGH.DOC", "REPORT.DOC", "NOTES.TXT", "DOCDIR.UTL"})
		write_file(dm + "/" + name, "x");
	chmod((dm + "/REPORT.DOC").c_str(), 0444);
	mkdir((dm + "/OLD.DOC").c_str(), 0755);
	mkfifo((dm + "/PIPE.DOC").c_str(), 0644);
	write_file(dm + "/.HIDDEN.DOC", "x");
	ASSERT_EQ(symlink("LETTER.DOC", (dm + "/LINKED.DOC").c_str()), 0);
	ASSERT_EQ(symlink("NOWHERE", (dm + "/DANGLING.DOC").c_str()), 0);
	ASSERT_EQ(symlink("OLD.DOC", (dm + "/DIRLINK.DOC").c_str()), 0);
	// Host names DOS cannot hold are never seen.
	for (const char *name : {"longername.doc", "a,b.doc", "my file.doc", "two.dots.doc", "new\nline.doc", "x.docx"})
		write_file(dm + "/" + name, "x");

	ASSERT_EQ(change_directory("/qel/dm"), 0);
	std::vector<std::string> found = search("*.doc");
	EXPECT_EQ(found, expected_matches(dm, "*.doc"));
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (std::vector<std::string>{"ABCDEFGH.DOC", "LETTER.DOC", "LINKED.DOC", "MEMO.DOC", "REPORT.DOC"}));
}

TEST_F(Drive, SearchAttributeAddsDirectoriesAndSystemFiles)
{
	mkdir((root / "OLD.DOC").c_str(), 0755);
	mkfifo((root / "PIPE.DOC").c_str(), 0644);
	write_file(root / "A.DOC", "x");
	std::vector<std::string> found = search("*.DOC", ATTR_DIRECTORY | ATTR_SYSTEM);
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (std::vector<std::string>{"A.DOC", "OLD.DOC", "PIPE.DOC"}));

	FindRecord record;
	ASSERT_EQ(find_first("OLD.DOC", ATTR_DIRECTORY, &record), 0);
	EXPECT_EQ(record.attribute, ATTR_DIRECTORY);
	ASSERT_EQ(find_first("PIPE.DOC", ATTR_SYSTEM, &record), 0);
	EXPECT_EQ(record.attribute, ATTR_SYSTEM);
	ASSERT_EQ(find_first("A.DOC", 0, &record), 0);
	EXPECT_EQ(record.attribute, ATTR_ARCHIVE);
	uint32_t size = record.size; // a packed field: copy before gtest takes a reference
	EXPECT_EQ(size, 0u);
}

TEST_F(Drive, SearchWithoutMatchesOrDirectoryFails)
{
	FindRecord record;
	EXPECT_EQ(find_first("*.DOC", 0, &record), -1);
	EXPECT_EQ(find_first("/missing/*.DOC", 0, &record), -1);
	EXPECT_EQ(find_first("a b.doc", 0, &record), -1);
}

TEST_F(Drive, RestartingASearchOnTheSameRecordLetsGoOfItsDirectory)
{
	write_file(root / "A.DOC", "x");
	write_file(root / "B.DOC", "x");
	FindRecord record;
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(find_first("*.DOC", 0, &record), 0) << "after " << i << " abandoned searches";
	while (find_next(&record) == 0)
		;
	EXPECT_EQ(find_next(&record), -1);
}

TEST_F(Drive, PathsAreTakenFromTheDriveRootWithoutRegardToCase)
{
	make_dirs(root / "QEL/Mail");
	ASSERT_EQ(change_directory("/qel/mail"), 0);
	EXPECT_EQ(current_directory(), root.path + "/QEL/Mail");
	ASSERT_EQ(change_directory("\\QEL\\MAIL\\..\\mail"), 0);
	EXPECT_EQ(current_directory(), root.path + "/QEL/Mail");
	ASSERT_EQ(change_directory(".."), 0);
	EXPECT_EQ(current_directory(), root.path + "/QEL");
}

TEST_F(Drive, MissingOrInvalidDirectoryLeavesTheCurrentOne)
{
	make_dirs(root / "qel/dm");
	ASSERT_EQ(change_directory("/qel/dm"), 0);
	for (const char *path : {"/qel/idx", "/..", "/qel/../..", "/qel/verylongname", "/qel/a b"})
		EXPECT_EQ(change_directory(path), -1) << path;
	EXPECT_EQ(current_directory(), root.path + "/qel/dm");
	write_file(root / "qel/FILE", "x");
	EXPECT_EQ(change_directory("/qel/file"), -1);
}

TEST_F(Drive, EmptyDosRootIsTheHostRoot)
{
	setenv("DOS_ROOT", "", 1);
	ASSERT_EQ(change_directory("/"), 0);
	EXPECT_EQ(current_directory(), "/");
}

TEST_F(Drive, CreateFileMakesANewFileInCapitals)
{
	Stream *stream = create_file("maldir.utl");
	ASSERT_NE(stream, nullptr);
	put_text("A.MAL,", stream);
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"MALDIR.UTL"}));
	EXPECT_EQ(read_file(root / "MALDIR.UTL"), "A.MAL,");
}

TEST_F(Drive, CreateFileReusesAnEntryOfAnyCaseAndCutsIt)
{
	write_file(root / "MalDir.Utl", std::string(2000, 'x'));
	Stream *stream = create_file("maldir.utl");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"MalDir.Utl"}));
	EXPECT_EQ(read_file(root / "MalDir.Utl"), "");
}

TEST_F(Drive, CreateFileRefusesWhatDosWouldAndLeavesItAsItWas)
{
	write_file(root / "TARGET", "keep me");
	ASSERT_EQ(symlink("TARGET", (root / "DOCDIR.UTL").c_str()), 0);
	mkdir((root / "MALDIR.UTL").c_str(), 0755);
	write_file(root / "IDXDIR.UTL", "read only");
	chmod((root / "IDXDIR.UTL").c_str(), 0444);
	mkfifo((root / "FIFO.UTL").c_str(), 0644);
	for (const char *name : {"DOCDIR.UTL", "maldir.utl", "idxdir.utl", "FIFO.UTL", "bad name.utl", "toolongname.utl"})
		EXPECT_EQ(create_file(name), nullptr) << name;
	EXPECT_EQ(read_file(root / "TARGET"), "keep me");
	EXPECT_EQ(read_file(root / "IDXDIR.UTL"), "read only");
	struct stat st;
	ASSERT_EQ(lstat((root / "DOCDIR.UTL").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The one file of `dir` written aside (its name starts with a dot), or "".
static std::string aside_file(const std::string &dir)
{
	std::string found;
	for (const std::string &name : list_dir(dir))
		if (name[0] == '.')
			found = found.empty() ? name : "<several>";
	return found;
}

// The size of the one new file open in `dir`, found among this process's
// descriptors: unnamed ("DIR/#123 (deleted)"), removed from a name starting
// with a dot, or under an aside name; -1 when none.
static off_t new_file_size(const std::string &dir)
{
	off_t size = -1;
	for (const std::string &fd : list_dir("/proc/self/fd")) {
		char target[PATH_MAX];
		ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
		if (n <= 0)
			continue;
		std::string path(target, static_cast<size_t>(n));
		if (path.compare(0, dir.size() + 1, dir + "/") != 0 || (path[dir.size() + 1] != '#' && path[dir.size() + 1] != '.'))
			continue;
		struct stat st;
		if (stat(("/proc/self/fd/" + fd).c_str(), &st) == 0 && S_ISREG(st.st_mode))
			size = size == -1 ? st.st_size : -2;
	}
	return size;
}

// Where the layer gathers the content of a new file in `dir` until close:
// the new file itself, without a name in `dir`, where the host has unnamed
// files; else a scratch file of its own in the temporary directory.
static std::string gathered_in(const std::string &dir)
{
	if (HAVE_O_TMPFILE)
		return dir;
	const char *temporary = getenv("TMPDIR");
	return temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
}

// The stream's 512-byte buffer goes out when full, into what the layer
// gathers for the new file: the host writes it in 64 KiB (a round trip each
// on a network drive), the rest at close, and nobody sees the new file
// before then.
TEST_F(Drive, StreamBuffersOfFiveHundredTwelveBytesReachTheNewFileInWritesOfSixtyFourKiB)
{
	write_file(root / "BUF.UTL", "previous");
	std::string gathering = gathered_in(root.path);
	Stream *stream = create_file("BUF.UTL");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(aside_file(root.path), "") << "the new file has no name while it is written";
	ASSERT_EQ(new_file_size(gathering), 0);
	write_all_text(stream, std::string(511, 'a'));
	write_all_text(stream, "b");
	EXPECT_EQ(put_text("c", stream), 'c');
	EXPECT_EQ(new_file_size(gathering), 0) << "512 bytes are gathered, not yet written";
	write_all_text(stream, std::string(65536 - 513, 'd'));
	EXPECT_EQ(new_file_size(gathering), 0) << "a full stream buffer waits for the next byte";
	write_all_text(stream, "e");
	EXPECT_EQ(new_file_size(gathering), 65536);
	EXPECT_EQ(read_file(root / "BUF.UTL"), "previous") << "readers see the old file until close";
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(read_file(root / "BUF.UTL"), std::string(511, 'a') + "bc" + std::string(65536 - 513, 'd') + "e");
	EXPECT_EQ(aside_file(root.path), "");
	EXPECT_EQ(new_file_size(gathering), -1);
}

TEST_F(Drive, CreateFileReusesTheCapitalTwinAndNeverWritesThroughOtherNames)
{
	write_file(root / "maldir.utl", "small");
	write_file(root / "MALDIR.UTL", "capitals");
	write_file(root / "other", "linked");
	ASSERT_EQ(link((root / "other").c_str(), (root / "IDXDIR.UTL").c_str()), 0);
	chmod((root / "other").c_str(), 0604);
	for (const char *name : {"maldir.utl", "idxdir.utl"}) {
		Stream *stream = create_file(name);
		ASSERT_NE(stream, nullptr) << name;
		put_text("NEW,", stream);
		EXPECT_EQ(close_file(stream), 0);
	}
	EXPECT_EQ(read_file(root / "MALDIR.UTL"), "NEW,");
	EXPECT_EQ(read_file(root / "maldir.utl"), "small");
	EXPECT_EQ(read_file(root / "IDXDIR.UTL"), "NEW,");
	EXPECT_EQ(read_file(root / "other"), "linked");
	struct stat st;
	ASSERT_EQ(stat((root / "IDXDIR.UTL").c_str(), &st), 0);
	EXPECT_EQ(st.st_nlink, 1u);
	EXPECT_EQ(st.st_mode & 07777, 0604u) << "the old file's permission bits";
}

TEST_F(Drive, StreamsAreTextModeAndPutTextGivesTheLastCharacter)
{
	Stream *stream = create_file("TEXT.UTL");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(put_text("a\nb", stream), 'b');
	EXPECT_EQ(put_text("", stream), 0);
	EXPECT_EQ(put_text("\xe9", stream), 0xe9);
	close_file(stream);
	EXPECT_EQ(read_file(root / "TEXT.UTL"), "a\r\nb\xe9");
}

TEST_F(Drive, OnlyFifteenFileStreamsCanBeOpenAndRefusalCutsNothing)
{
	std::vector<Stream *> open_streams;
	for (int i = 0; i < 15; i++) {
		Stream *stream = create_file(("F" + std::to_string(i) + ".UTL").c_str());
		ASSERT_NE(stream, nullptr) << i;
		open_streams.push_back(stream);
	}
	write_file(root / "FULL.UTL", "old");
	EXPECT_EQ(create_file("FULL.UTL"), nullptr);
	EXPECT_EQ(read_file(root / "FULL.UTL"), "old");
	for (Stream *stream : open_streams)
		close_file(stream);
	Stream *again = create_file("FULL.UTL");
	ASSERT_NE(again, nullptr);
	close_file(again);
}

// A file size limit stands in for a full disk: writes past it fail, and the
// file being replaced stays as it was (or, new, never appears).
TEST_F(Drive, FailedWriteLeavesThePreviousFileAndReportsFailure)
{
	write_file(root / "FULL.UTL", "previous");
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		start_host(); // the platform's own start: a file size limit is a failed write
		struct rlimit limit = {1024, 1024};
		setrlimit(RLIMIT_FSIZE, &limit);
		for (const char *name : {"FULL.UTL", "NEW.UTL"}) {
			Stream *stream = create_file(name);
			if (stream == nullptr)
				_exit(10);
			int last = 0; // past 64 KiB, so that the gathered bytes go out and fail
			for (int i = 0; i < 8000; i++)
				last = put_text("NAME.DOC,", stream);
			if (last != -1)
				_exit(11);
			if (close_file(stream) != -1)
				_exit(12);
		}
		_exit(0);
	}
	int status;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(read_file(root / "FULL.UTL"), "previous");
	EXPECT_EQ(read_file(root / "NEW.UTL"), "<missing>");
	EXPECT_EQ(aside_file(root.path), "");
}

TEST_F(Drive, SearchReportsEachDosNameOnceWhateverTheCaseOfItsHostNames)
{
	for (const char *name : {"Letter.doc", "letter.DOC", "LETTER.DOC", "memo.doc", "Memo.Doc", "NOTE.DOC"})
		write_file(root / name, "");
	for (int i = 0; i < 300; i++) { // enough names not in capitals to grow the search's table
		write_file(root / ("f" + std::to_string(i) + ".doc"), "");
		write_file(root / ("F" + std::to_string(i) + ".Doc"), "");
	}
	std::vector<std::string> found = search("*.DOC");
	std::sort(found.begin(), found.end());
	EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a name twice";
	EXPECT_EQ(found.size(), 303u);
	EXPECT_TRUE(std::binary_search(found.begin(), found.end(), "LETTER.DOC"));
	EXPECT_TRUE(std::binary_search(found.begin(), found.end(), "MEMO.DOC"));
}

// The listing rule, as a reference over the directory in host order: the
// first spelling met of each DOS name among the regular files stands for it.
static std::vector<std::string> first_spellings(const std::string &dir, const char *pattern)
{
	std::vector<std::string> names;
	for (const std::string &name : Drive::expected_matches(dir, pattern))
		if (std::find(names.begin(), names.end(), name) == names.end())
			names.push_back(name);
	return names;
}

// Twins are one DOS name, listed where its first spelling stands, and only
// entries the search lists count: a directory or a dangling link in capitals
// hides no regular file of another case, and neither does a spelling of
// another pattern. Hard links under two spellings are still twins.
TEST_F(Drive, FirstSpellingMetStandsForItsTwinsAndOnlyListedEntriesCount)
{
	for (const char *name : {"Letter.doc", "LETTER.DOC", "letter.DOC", "memo.doc", "MeMo.Doc", "NOTE.DOC", "y.doc",
				 "z.doc", "w.doc"})
		write_file(root / name, "");
	mkdir((root / "Y.DOC").c_str(), 0755);
	ASSERT_EQ(symlink("NOWHERE", (root / "Z.DOC").c_str()), 0);
	mkfifo((root / "W.DOC").c_str(), 0644);
	write_file(root / "HARD.DOC", "");
	ASSERT_EQ(link((root / "HARD.DOC").c_str(), (root / "hard.doc").c_str()), 0);
	std::vector<std::string> found = search("*.DOC");
	EXPECT_EQ(found, first_spellings(root.path, "*.DOC"));
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (std::vector<std::string>{"HARD.DOC", "LETTER.DOC", "MEMO.DOC", "NOTE.DOC", "W.DOC", "Y.DOC",
						   "Z.DOC"}));
}

// Many names in both cases: the record of the matches grows past its first
// size and still lists each name once.
TEST_F(Drive, ManyTwinsInBothCasesAreEachListedOnceInTheOrderMet)
{
	for (int i = 0; i < 3000; i++) {
		write_file(root / ("F" + std::to_string(i) + ".DOC"), "");
		if (i % 2 == 0)
			write_file(root / ("f" + std::to_string(i) + ".doc"), "");
		write_file(root / ("g" + std::to_string(i) + ".doc"), "");
		if (i % 3 == 0)
			write_file(root / ("G" + std::to_string(i) + ".Doc"), "");
	}
	std::vector<std::string> found = search("*.DOC");
	EXPECT_EQ(found.size(), 6000u);
	EXPECT_EQ(found, first_spellings(root.path, "*.DOC"));
}

// Where memory runs out before every match is noted, none is lost: the
// matches noted are each listed once, the ones after them as they come.
TEST_F(Drive, SearchWithoutMemoryToNoteEveryMatchLosesNoName)
{
	for (int i = 0; i < 600; i++) {
		write_file(root / ("n" + std::to_string(i) + ".doc"), "");
		write_file(root / ("N" + std::to_string(i) + ".DOC"), "");
	}
	// Room for one block of matches (256) and for their keys, not for a second block.
	static int blocks;
	blocks = 0;
	set_search_memory([](void *block, size_t size) -> void * {
		if (size == BLOCK_MATCHES * sizeof(NotedMatch) && ++blocks > 1)
			return nullptr;
		return realloc(block, size);
	});
	std::vector<std::string> found = search("*.DOC");
	set_search_memory(nullptr);
	std::vector<std::string> matches = expected_matches(root.path, "*.DOC"), expected;
	for (size_t i = 0; i < matches.size(); i++)
		if (i >= 256 || std::find(expected.begin(), expected.end(), matches[i]) == expected.end())
			expected.push_back(matches[i]);
	EXPECT_EQ(found, expected);
	EXPECT_LT(found.size(), matches.size()) << "the twins among the first matches are found";
	EXPECT_EQ(search("*.DOC"), first_spellings(root.path, "*.DOC")) << "with memory again";
}

// The permission bits of a replaced file stay, set-id and sticky bits never.
TEST_F(Drive, ReplacedFileKeepsItsPermissionBitsButNeverSetIdBits)
{
	const struct {
		const char *name;
		mode_t before, after;
	} cases[] = {
		{"PLAIN.UTL", 0640, 0640}, {"SETID.UTL", 06755, 0755}, {"STICKY.UTL", 01666, 0666}, {"GROUP.UTL", 02660, 0660},
	};
	for (const auto &c : cases) {
		write_file(root / c.name, "old");
		ASSERT_EQ(chmod((root / c.name).c_str(), c.before), 0);
		Stream *stream = create_file(c.name);
		ASSERT_NE(stream, nullptr) << c.name;
		put_text("NEW,", stream);
		EXPECT_EQ(close_file(stream), 0);
		struct stat st;
		ASSERT_EQ(stat((root / c.name).c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
		EXPECT_EQ(read_file(root / c.name), "NEW,");
	}
}

// The output of `command`, or "" when it cannot run.
static std::string command_output(const std::string &command)
{
	std::string output;
	FILE *pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return output;
	char buffer[256];
	while (fgets(buffer, sizeof buffer, pipe) != nullptr)
		output += buffer;
	pclose(pipe);
	return output;
}

// A replaced file keeps its ACL (the named entries, and the mask without it
// leaking into the group bits), its extended attributes, and its owner and
// group when the run may give them, as root may. A host without calls for
// the ACL and extended attributes (the portable build) leaves them behind
// and keeps the rest.
TEST_F(Drive, ReplacedFileKeepsItsAclExtendedAttributesAndOwner)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to give the file another owner";
	if (system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
	std::string path = root / "DOCDIR.UTL";
	write_file(path, "old");
	ASSERT_EQ(chmod(path.c_str(), 0600), 0);
	ASSERT_EQ(chown(path.c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
	ASSERT_EQ(system(("setfacl -m u:daemon:r,g:daemon:- '" + path + "'").c_str()), 0);
	ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
	std::string acl_before = command_output("getfacl -cnp '" + path + "'");
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);

	Stream *stream = create_file("docdir.utl");
	ASSERT_NE(stream, nullptr);
	put_text("NEW,", stream);
	EXPECT_EQ(close_file(stream), 0);

	EXPECT_EQ(read_file(path), "NEW,");
	struct stat after;
	ASSERT_EQ(stat(path.c_str(), &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the mask, not more, in the group bits";
	EXPECT_EQ(after.st_uid, static_cast<uid_t>(OTHER_USER_ID));
	EXPECT_EQ(after.st_gid, static_cast<gid_t>(OTHER_USER_ID));
	if (!HAVE_XATTR)
		return;
	EXPECT_EQ(command_output("getfacl -cnp '" + path + "'"), acl_before);
	char value[16] = {};
	EXPECT_EQ(getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 4);
	EXPECT_STREQ(value, "0x20");
}

// Writes "NEW," through "w+" on the catalogue named `name`: 0, 1 when no
// stream was given, 2 when the close failed.
static int write_new_catalogue(void *name)
{
	Stream *stream = create_file(static_cast<const char *>(name));
	if (stream == nullptr)
		return 1;
	put_text("NEW,", stream);
	return close_file(stream) == 0 ? 0 : 2;
}

// An ordinary user replacing another user's file in a directory both may
// write: the new file is the user's own, with the old permission bits.
TEST_F(Drive, FileReplacedByAnotherUserBecomesThatUsersOwnWithTheOldBits)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run as two users";
	std::string path = root / "MALDIR.UTL";
	write_file(path, "old");
	ASSERT_EQ(chmod(path.c_str(), 0646), 0);
	ASSERT_EQ(chmod(root.path.c_str(), 0777), 0);
	int status = run_as_ordinary_user(write_new_catalogue, const_cast<char *>("MALDIR.UTL"));
	EXPECT_EQ(status, 0);
	EXPECT_EQ(read_file(path), "NEW,");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, static_cast<uid_t>(OTHER_USER_ID));
	EXPECT_EQ(st.st_mode & 07777, 0646u);
}

// An ordinary user replacing a file whose group they do not belong to: the
// new file's group (their own) may do no more than others could before.
TEST_F(Drive, FileReplacedOutsideItsGroupGivesTheNewGroupNoMoreThanOthersHad)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run as two users";
	struct Case {
		mode_t old_mode;
		mode_t new_mode;
	};
	const Case cases[] = {
		{0640, 0600}, // the old group alone could read
		{0664, 0644}, // the old group could write, others read
		{0646, 0646}, // others could do more than the old group
	};
	ASSERT_EQ(chmod(root.path.c_str(), 0777), 0);
	for (const Case &c : cases) {
		std::string path = root / "IDXDIR.UTL";
		write_file(path, "old");
		ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
		ASSERT_EQ(chmod(path.c_str(), c.old_mode), 0);
		int status = run_as_ordinary_user(write_new_catalogue, const_cast<char *>("IDXDIR.UTL"));
		EXPECT_EQ(status, 0);
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0);
		EXPECT_EQ(st.st_gid, static_cast<gid_t>(OTHER_USER_ID));
		EXPECT_EQ(st.st_mode & 07777, c.new_mode) << "old mode " << std::oct << c.old_mode;
	}
}

// A directory on the way that can be searched but not read: a name that
// exists as given or in capitals is found without reading it.
TEST_F(Drive, ComponentsOfADirectoryThatCanBeSearchedButNotReadAreFound)
{
	make_dirs(root / "qel/dm");
	make_dirs(root / "QEL2/Mail");
	hand_over(root.path);
	chmod((root / "qel").c_str(), 0311);
	chmod((root / "QEL2").c_str(), 0311);
	int status = run_as_ordinary_user(
		[](void *) {
			int failures = 0;
			failures += change_directory("/qel/dm") != 0;   // as given
			failures += change_directory("/qel2/DM") == 0;  // neither spelling: needs a read
			failures += change_directory("/qel2/MAIL") == 0; // likewise
			failures += change_directory("/QEL2") != 0;
			return failures;
		},
		nullptr);
	chmod((root / "qel").c_str(), 0755);
	chmod((root / "QEL2").c_str(), 0755);
	EXPECT_EQ(status, 0);
}

} // namespace
