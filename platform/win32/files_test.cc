// The Win32 drive, file searches and file streams on real temporary directories.
#include "platform/dos.h"
#include "platform/common/dos_names.h"
#include "platform/common/start.h"
#include "platform/win32/host.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <windows.h>

namespace {

std::string current_directory()
{
	char path[MAX_PATH];
	DWORD n = GetCurrentDirectoryA(sizeof path, path);
	return n > 0 && n < sizeof path ? path : "";
}

std::wstring wide(const std::string &text)
{
	return std::wstring(text.begin(), text.end());
}

// Each test gets a drive of its own as DOS_ROOT and starts in its root.
class Drive : public ::testing::Test {
protected:
	TempDir root;
	std::string start;

	void SetUp() override
	{
		start = current_directory();
		SetEnvironmentVariableA("DOS_ROOT", root.path.c_str());
		ASSERT_TRUE(SetCurrentDirectoryA(root.path.c_str()));
	}

	void TearDown() override
	{
		ASSERT_TRUE(SetCurrentDirectoryA(start.c_str()));
		SetEnvironmentVariableA("DOS_ROOT", nullptr);
	}

	std::string at(const std::string &name) const { return root.path + "\\" + name; }

	void make_file(const std::string &name, DWORD attributes = 0, const std::string &contents = "x") const
	{
		write_file(at(name), contents);
		if (attributes != 0) {
			ASSERT_TRUE(SetFileAttributesA(at(name).c_str(), attributes)) << name;
		}
	}

	// The names and attributes a search for `pattern` with `attribute` gives, in order.
	static std::vector<std::pair<std::string, int>> search(const char *pattern, int attribute = 0)
	{
		std::vector<std::pair<std::string, int>> found;
		FindRecord record = {};
		for (int status = find_first(pattern, attribute, &record); status == 0; status = find_next(&record))
			found.emplace_back(record.name, record.attribute);
		return found;
	}

	static std::vector<std::string> names(const std::vector<std::pair<std::string, int>> &found)
	{
		std::vector<std::string> list;
		for (const auto &entry : found)
			list.push_back(entry.first);
		std::sort(list.begin(), list.end());
		return list;
	}
};

// The name Windows keeps as the 8.3 short name of `path`, in capitals when
// it is a DOS name in the OEM code page that differs from the long one; "" otherwise.
std::string short_dos_name(const std::wstring &path)
{
	wchar_t short_path[MAX_PATH];
	DWORD n = GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
	if (n == 0 || n >= MAX_PATH || path == short_path)
		return "";
	const wchar_t *name = short_path + n;
	while (name > short_path && name[-1] != L'\\')
		name--;
	char oem[MAX_PATH];
	BOOL lost = FALSE;
	if (WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, name, -1, oem, sizeof oem, nullptr, &lost) <= 0 || lost ||
	    !is_dos_name(oem))
		return "";
	char capitals[DOS_NAME_MAX + 1];
	capital_name(oem, capitals);
	return capitals;
}

TEST_F(Drive, AttributeZeroListsWhatDosWouldInCapitals)
{
	make_file("LETTER.DOC");
	make_file("memo.doc");
	make_file("REPORT.DOC", FILE_ATTRIBUTE_READONLY);
	make_file("HIDDEN.DOC", FILE_ATTRIBUTE_HIDDEN);
	make_file("SYSTEM.DOC", FILE_ATTRIBUTE_SYSTEM);
	make_file("NOTES.TXT");
	ASSERT_TRUE(CreateDirectoryA(at("OLD.DOC").c_str(), nullptr));

	auto found = search("*.doc");
	EXPECT_EQ(names(found), (std::vector<std::string>{"LETTER.DOC", "MEMO.DOC", "REPORT.DOC"}));
	for (const auto &entry : found)
		EXPECT_EQ(entry.second & ~(ATTR_ARCHIVE | ATTR_READ_ONLY), 0) << entry.first;
}

TEST_F(Drive, SearchAttributeAddsHiddenSystemAndDirectoriesWithTheirBits)
{
	make_file("A.DOC", FILE_ATTRIBUTE_ARCHIVE);
	make_file("HIDDEN.DOC", FILE_ATTRIBUTE_HIDDEN);
	make_file("SYSTEM.DOC", FILE_ATTRIBUTE_SYSTEM);
	make_file("RO.DOC", FILE_ATTRIBUTE_READONLY);
	ASSERT_TRUE(CreateDirectoryA(at("OLD.DOC").c_str(), nullptr));
	struct Case {
		const char *pattern;
		int attribute;
		int bits_set;   // all of these
		int bits_clear; // none of these
	} cases[] = {
		{"A.DOC", 0, ATTR_ARCHIVE, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_READ_ONLY},
		{"HIDDEN.DOC", ATTR_HIDDEN, ATTR_HIDDEN, ATTR_SYSTEM | ATTR_DIRECTORY},
		{"SYSTEM.DOC", ATTR_SYSTEM, ATTR_SYSTEM, ATTR_HIDDEN | ATTR_DIRECTORY},
		{"RO.DOC", 0, ATTR_READ_ONLY, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY},
		{"OLD.DOC", ATTR_DIRECTORY, ATTR_DIRECTORY, ATTR_HIDDEN | ATTR_SYSTEM},
	};
	for (const Case &c : cases) {
		auto found = search(c.pattern, c.attribute);
		ASSERT_EQ(found.size(), 1u) << c.pattern;
		EXPECT_EQ(found[0].second & c.bits_set, c.bits_set) << c.pattern;
		EXPECT_EQ(found[0].second & c.bits_clear, 0) << c.pattern;
	}
	EXPECT_EQ(names(search("*.DOC", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY)),
		  (std::vector<std::string>{"A.DOC", "HIDDEN.DOC", "OLD.DOC", "RO.DOC", "SYSTEM.DOC"}));
}

// A name that is not a DOS name (too long, a space, a comma, two dots, a
// character the OEM code page lacks) is seen by its short name where the
// volume keeps one, and never in its own form.
TEST_F(Drive, NamesThatAreNotDosNamesAreSeenOnlyByTheirShortNames)
{
	make_file("PLAIN.DOC");
	const std::wstring long_names[] = {L"Long Name Document.doc", L"longername.doc", L"a,b.doc", L"two.dots.doc",
					   L"\x4e2d\x6587.doc", L"x.docx"};
	std::vector<std::string> expected = {"PLAIN.DOC"};
	for (const std::wstring &name : long_names) {
		std::wstring path = wide(root.path) + L"\\" + name;
		HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		CloseHandle(file);
		std::string short_name = short_dos_name(path);
		char search_template[TEMPLATE_LENGTH];
		make_search_template("*.DOC", search_template);
		if (!short_name.empty() && template_matches(search_template, short_name.c_str()))
			expected.push_back(short_name);
	}
	std::sort(expected.begin(), expected.end());
	auto found = names(search("*.DOC"));
	EXPECT_EQ(found, expected);
	for (const std::string &name : found)
		EXPECT_TRUE(is_dos_name(name.c_str())) << name;
}

// Names are in the OEM code page both ways: a name DOS creates with a byte
// from 80h up is that character on the host, and a search gives it back.
TEST_F(Drive, NamesAreInTheOemCodePageWhenCreatedAndSearched)
{
	const char dos_name[] = "\x82T\x82.UTL";
	wchar_t expected[16];
	ASSERT_GT(MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, dos_name, -1, expected, 16), 0);
	Stream *stream = create_file(dos_name);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(close_file(stream), 0);
	WIN32_FIND_DATAW entry;
	HANDLE host_search = FindFirstFileW((wide(root.path) + L"\\*.UTL").c_str(), &entry);
	ASSERT_NE(host_search, INVALID_HANDLE_VALUE);
	FindClose(host_search);
	EXPECT_EQ(std::wstring(entry.cFileName), std::wstring(expected));
	EXPECT_EQ(names(search("*.UTL")), (std::vector<std::string>{dos_name}));
}

// Letters from 80h up fold to capitals as DOS folds them in code page 437
// (the OEM code page here): those with a capital in the code page take it,
// the others their plain capital; a name DOS creates is made in capitals.
TEST_F(Drive, LettersFromEightyHFoldToCapitalsAsDosFoldsThem)
{
	ASSERT_EQ(GetOEMCP(), 437u) << "the test's names are in code page 437";
	start_host(); // the platform's own start reads the code page
	for (const wchar_t *name : {L"caf\u00e9.doc", L"m\u00fcller.doc", L"p\u00e2te.doc"}) {
		HANDLE file = CreateFileW((wide(root.path) + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
					  FILE_ATTRIBUTE_NORMAL, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		CloseHandle(file);
	}
	EXPECT_EQ(names(search("*.DOC")), (std::vector<std::string>{"CAF\x90.DOC", "M\x9aLLER.DOC", "PATE.DOC"}));
	EXPECT_EQ(names(search("caf\x82.doc")), (std::vector<std::string>{"CAF\x90.DOC"})) << "patterns fold alike";

	Stream *stream = create_file("r\x82sum\x82.utl");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(close_file(stream), 0);
	WIN32_FIND_DATAW entry;
	HANDLE host_search = FindFirstFileW((wide(root.path) + L"\\*.UTL").c_str(), &entry);
	ASSERT_NE(host_search, INVALID_HANDLE_VALUE);
	FindClose(host_search);
	EXPECT_EQ(std::wstring(entry.cFileName), std::wstring(L"R\u00c9SUM\u00c9.UTL"));
}

// A reader that holds the catalogue open as a C program does (fopen shares
// reading and writing but not deleting, so the replace is refused): the
// catalogue is still rewritten, never left stale, holds exactly the new
// list (nothing of a longer old one), and nothing stays beside it.
TEST_F(Drive, CatalogueHeldOpenByAReaderIsStillRewritten)
{
	make_file("DOCDIR.UTL", 0, std::string(2000, 'o'));
	FILE *reader = fopen(at("DOCDIR.UTL").c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	Stream *stream = create_file("docdir.utl");
	ASSERT_NE(stream, nullptr);
	put_text("NEW.DOC,", stream);
	EXPECT_EQ(close_file(stream), 0);
	char seen[16] = {};
	EXPECT_EQ(fread(seen, 1, sizeof seen - 1, reader), 8u);
	EXPECT_STREQ(seen, "NEW.DOC,") << "the reader's own handle sees the new catalogue";
	fclose(reader);
	EXPECT_EQ(read_file(at("DOCDIR.UTL")), "NEW.DOC,");
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"DOCDIR.UTL"}));
}

// A reader that holds `path` open with sharing `share` and lets go after
// `hold_ms` milliseconds (never, when negative: the test closes `handle`).
struct Reader {
	HANDLE handle;
	int hold_ms;
};

DWORD WINAPI let_go_later(void *context)
{
	Reader *reader = static_cast<Reader *>(context);
	Sleep(static_cast<DWORD>(reader->hold_ms));
	CloseHandle(reader->handle);
	return 0;
}

// Readers that let nobody write (sharing reading only, as .NET's
// File.OpenRead; reading and deleting; deleting only; nothing), so that
// neither the replace nor the rewrite in place can be done while they hold
// the catalogue: both are tried again with back-off, so a reader that lets
// go within about two seconds still sees the new list; one that never does
// leaves the old list whole, and nothing is left beside it.
TEST_F(Drive, ReaderThatLetsNobodyWriteIsWaitedForAndOtherwiseTheOldListStaysWhole)
{
	struct Case {
		const char *what;
		DWORD share;
		int hold_ms;
	} cases[] = {
		{"reading only, for 0.7 s", FILE_SHARE_READ, 700},
		{"reading and deleting, for 0.7 s", FILE_SHARE_READ | FILE_SHARE_DELETE, 700},
		{"deleting only, for 0.7 s", FILE_SHARE_DELETE, 700},
		{"nothing, for 0.7 s", 0, 700},
		{"reading only, for good", FILE_SHARE_READ, -1},
	};
	for (const Case &c : cases) {
		make_file("DOCDIR.UTL", 0, "OLD.DOC,");
		Reader reader = {CreateFileA(at("DOCDIR.UTL").c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0,
					     nullptr),
				 c.hold_ms};
		ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE) << c.what;
		HANDLE thread = c.hold_ms >= 0 ? CreateThread(nullptr, 0, let_go_later, &reader, 0, nullptr) : nullptr;
		Stream *stream = create_file("docdir.utl");
		ASSERT_NE(stream, nullptr) << c.what;
		put_text("NEW.DOC,", stream);
		int closed = close_file(stream);
		if (thread != nullptr) {
			WaitForSingleObject(thread, INFINITE);
			CloseHandle(thread);
		} else {
			CloseHandle(reader.handle);
		}
		EXPECT_EQ(closed, c.hold_ms >= 0 ? 0 : -1) << c.what;
		EXPECT_EQ(read_file(at("DOCDIR.UTL")), c.hold_ms >= 0 ? "NEW.DOC," : "OLD.DOC,") << c.what;
		EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"DOCDIR.UTL"})) << c.what;
	}
}

// Run only as the child of the test below: starts a catalogue in the
// directory QEL_HOLD_DIR names, writes part of it, says so, and waits.
TEST(HeldCatalogue, DISABLED_WritesPartOfACatalogueAndWaits)
{
	char directory[MAX_PATH];
	DWORD n = GetEnvironmentVariableA("QEL_HOLD_DIR", directory, sizeof directory);
	ASSERT_TRUE(n > 0 && n < sizeof directory);
	SetEnvironmentVariableA("DOS_ROOT", directory);
	ASSERT_TRUE(SetCurrentDirectoryA(directory));
	Stream *stream = create_file("docdir.utl");
	ASSERT_NE(stream, nullptr);
	put_text(std::string(1500, 'n').c_str(), stream); // two full buffers reach the new file
	write_file(std::string(directory) + "\\held", "");
	Sleep(60000);
}

// A process ended hard while it writes a catalogue (TerminateProcess, a
// closed console) leaves the old catalogue and no new file beside it.
TEST_F(Drive, ProcessKilledMidCatalogueLeavesTheOldOneAndNothingBesideIt)
{
	make_file("DOCDIR.UTL", 0, "old");
	wchar_t self[MAX_PATH];
	ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
	std::wstring command =
		L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=HeldCatalogue.*";
	SetEnvironmentVariableA("QEL_HOLD_DIR", root.path.c_str());
	STARTUPINFOW startup = {};
	startup.cb = sizeof startup;
	PROCESS_INFORMATION child;
	BOOL started = CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
	SetEnvironmentVariableA("QEL_HOLD_DIR", nullptr);
	ASSERT_TRUE(started);
	for (int waited = 0; waited < 30000 && read_file(at("held")) == "<missing>"; waited += 10)
		Sleep(10);
	EXPECT_NE(read_file(at("held")), "<missing>") << "the child wrote part of its catalogue";
	TerminateProcess(child.hProcess, 9);
	WaitForSingleObject(child.hProcess, INFINITE);
	CloseHandle(child.hThread);
	CloseHandle(child.hProcess);
	EXPECT_EQ(read_file(at("DOCDIR.UTL")), "old");
	std::vector<std::string> left = list_dir(root.path);
	std::sort(left.begin(), left.end());
	EXPECT_EQ(left, (std::vector<std::string>{"DOCDIR.UTL", "held"}));
}

TEST_F(Drive, SearchWithoutMatchesOrDirectoryFails)
{
	FindRecord record = {};
	EXPECT_EQ(find_first("*.DOC", 0, &record), -1);
	EXPECT_EQ(find_first("/missing/*.DOC", 0, &record), -1);
	EXPECT_EQ(find_first("a b.doc", 0, &record), -1);
}

TEST_F(Drive, RestartingASearchOnTheSameRecordLetsGoOfItsHandle)
{
	make_file("A.DOC");
	make_file("B.DOC");
	FindRecord record = {};
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(find_first("*.DOC", 0, &record), 0) << "after " << i << " abandoned searches";
	while (find_next(&record) == 0)
		;
	EXPECT_EQ(find_next(&record), -1);
}

TEST_F(Drive, PathsAreTakenFromTheDriveRoot)
{
	make_dirs(at("QEL\\Mail"));
	ASSERT_EQ(change_directory("/qel/mail"), 0);
	EXPECT_EQ(_stricmp(current_directory().c_str(), at("QEL\\Mail").c_str()), 0) << current_directory();
	ASSERT_EQ(change_directory("\\QEL\\MAIL\\..\\mail"), 0);
	EXPECT_EQ(_stricmp(current_directory().c_str(), at("QEL\\Mail").c_str()), 0) << current_directory();
	ASSERT_EQ(change_directory(".."), 0);
	EXPECT_EQ(_stricmp(current_directory().c_str(), at("QEL").c_str()), 0) << current_directory();
	for (const char *path : {"/qel/idx", "/..", "/qel/../..", "/qel/verylongname", "/qel/a b", "c:/qel"})
		EXPECT_EQ(change_directory(path), -1) << path;
	EXPECT_EQ(_stricmp(current_directory().c_str(), at("QEL").c_str()), 0) << current_directory();
}

TEST_F(Drive, UnsetDosRootIsTheRootOfTheCurrentDrive)
{
	SetEnvironmentVariableA("DOS_ROOT", nullptr);
	std::string drive = current_directory().substr(0, 2);
	ASSERT_EQ(change_directory("/"), 0);
	EXPECT_EQ(current_directory(), drive + "\\");
}

// A relative DOS_ROOT names the drive from the directory current at start,
// wherever the run moves afterwards.
TEST_F(Drive, ARelativeDosRootIsTakenFromTheDirectoryCurrentAtStart)
{
	make_dirs(at("SUB\\QEL"));
	SetEnvironmentVariableA("DOS_ROOT", "SUB");
	fix_drive_root();
	ASSERT_EQ(change_directory("/qel"), 0);
	ASSERT_EQ(change_directory("/"), 0);
	EXPECT_EQ(_stricmp(current_directory().c_str(), at("SUB").c_str()), 0) << current_directory();
}

TEST_F(Drive, CreateFileMakesANewFileInCapitals)
{
	Stream *stream = create_file("maldir.utl");
	ASSERT_NE(stream, nullptr);
	put_text("A.MAL,", stream);
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"MALDIR.UTL"}));
	EXPECT_EQ(read_file(at("MALDIR.UTL")), "A.MAL,");
	EXPECT_EQ(GetFileAttributesA(at("MALDIR.UTL").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
}

// The catalogue is written to a new file and takes the old one's place at
// close: until then a reader sees the old catalogue whole, afterwards the new
// one; the old file's spelling and attributes stay, and nothing is left beside it.
TEST_F(Drive, CreateFileReplacesTheOldFileWholeAtClose)
{
	make_file("MalDir.Utl", FILE_ATTRIBUTE_SYSTEM, std::string(2000, 'x'));
	Stream *stream = create_file("maldir.utl");
	ASSERT_NE(stream, nullptr);
	put_text(std::string(700, 'n').c_str(), stream);
	EXPECT_EQ(read_file(at("MalDir.Utl")), std::string(2000, 'x'));
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(read_file(at("MalDir.Utl")), std::string(700, 'n'));
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"MalDir.Utl"}));
	DWORD attributes = GetFileAttributesA(at("MalDir.Utl").c_str());
	EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
	EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the new file's own hiding does not stay";
}

// What a console event does before the process ends: the catalogues being
// written are dropped, the old ones stay whole, nothing is left beside them.
TEST_F(Drive, CataloguesDroppedBeforeTheEndLeaveTheOldOnesWhole)
{
	make_file("DOCDIR.UTL", 0, "old");
	Stream *stream = create_file("docdir.utl");
	ASSERT_NE(stream, nullptr);
	put_text(std::string(1500, 'n').c_str(), stream);
	discard_open_catalogues();
	EXPECT_EQ(close_file(stream), -1);
	EXPECT_EQ(read_file(at("DOCDIR.UTL")), "old");
	EXPECT_EQ(list_dir(root.path), (std::vector<std::string>{"DOCDIR.UTL"}));
	Stream *later = create_file("docdir.utl");
	ASSERT_NE(later, nullptr);
	EXPECT_EQ(close_file(later), 0) << "a later catalogue is written as usual";
	EXPECT_EQ(read_file(at("DOCDIR.UTL")), "");
}

TEST_F(Drive, CreateFileRefusesWhatDosWouldAndLeavesItAsItWas)
{
	make_file("IDXDIR.UTL", FILE_ATTRIBUTE_READONLY, "read only");
	ASSERT_TRUE(CreateDirectoryA(at("MALDIR.UTL").c_str(), nullptr));
	make_file("TARGET", 0, "keep me");
	// Windows makes a link only with the right to; Wine 8 reports one made
	// but makes none, so the link case runs where a link stands.
	bool has_link = CreateSymbolicLinkA(at("DOCDIR.UTL").c_str(), at("TARGET").c_str(), 0) != 0 &&
			GetFileAttributesA(at("DOCDIR.UTL").c_str()) != INVALID_FILE_ATTRIBUTES;
	for (const char *name : {"idxdir.utl", "maldir.utl", "bad name.utl", "toolongname.utl", "/missing/X.UTL"})
		EXPECT_EQ(create_file(name), nullptr) << name;
	if (has_link) {
		EXPECT_EQ(create_file("docdir.utl"), nullptr) << "a link is never written through";
	}
	EXPECT_EQ(read_file(at("IDXDIR.UTL")), "read only");
	EXPECT_EQ(read_file(at("TARGET")), "keep me");
	std::vector<std::string> left = list_dir(root.path);
	std::sort(left.begin(), left.end());
	std::vector<std::string> expected = {"IDXDIR.UTL", "MALDIR.UTL", "TARGET"};
	if (has_link)
		expected.insert(expected.begin(), "DOCDIR.UTL");
	EXPECT_EQ(left, expected);
}

TEST_F(Drive, StreamsAreTextModeAndPutTextGivesTheLastCharacter)
{
	Stream *stream = create_file("TEXT.UTL");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(put_text("a\nb", stream), 'b');
	EXPECT_EQ(put_text("", stream), 0);
	EXPECT_EQ(put_text("\xe9", stream), 0xe9);
	EXPECT_EQ(close_file(stream), 0);
	EXPECT_EQ(read_file(at("TEXT.UTL")), "a\r\nb\xe9");
}

TEST_F(Drive, OnlyFifteenFileStreamsCanBeOpenAndRefusalTouchesNothing)
{
	std::vector<Stream *> open_streams;
	for (int i = 0; i < 15; i++) {
		Stream *stream = create_file(("F" + std::to_string(i) + ".UTL").c_str());
		ASSERT_NE(stream, nullptr) << i;
		open_streams.push_back(stream);
	}
	make_file("FULL.UTL", 0, "old");
	EXPECT_EQ(create_file("FULL.UTL"), nullptr);
	EXPECT_EQ(read_file(at("FULL.UTL")), "old");
	for (Stream *stream : open_streams)
		EXPECT_EQ(close_file(stream), 0);
	Stream *again = create_file("FULL.UTL");
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(close_file(again), 0);
	EXPECT_EQ(read_file(at("FULL.UTL")), "");
	EXPECT_EQ(list_dir(root.path).size(), 16u) << "no new file is left behind";
}

} // namespace
