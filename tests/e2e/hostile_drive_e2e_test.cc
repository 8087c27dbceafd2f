// A data directory filled with thousands of random host names: the catalogue
// still holds nothing but valid DOS names, each followed by a comma.
#include "tests/e2e/e2e.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// DOS names, restated here so the test does not lean on the code it checks.
bool valid_dos_name(const std::string &name)
{
	size_t dot = name.find('.');
	std::string base = name.substr(0, dot);
	std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
	if (base.empty() || base.size() > 8 || extension.size() > 3 || (dot != std::string::npos && extension.empty()))
		return false;
	for (unsigned char c : base + extension)
		if (!(c >= 0x80 || isalnum(c) || (c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr)))
			return false;
	return true;
}

std::string capitals(std::string name)
{
	for (char &c : name)
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 32);
	return name;
}

// A random host name: any bytes but "/" and NUL, often with a DOC extension
// in some case, sometimes a short DOS-like name, sometimes up to 255 bytes.
std::string random_name(std::mt19937 &random)
{
	static const char *const extensions[] = {".doc", ".DOC", ".Doc", ".dOc", ".txt", "", ".do", ".docx", ",doc"};
	static const char tricky[] = ",\n\r\x1a .\x80\xff\xe9\t~!";
	std::uniform_int_distribution<int> kind(0, 9), byte(1, 255), short_length(1, 9), long_length(1, 250);
	std::string name;
	int k = kind(random);
	int length = k < 6 ? short_length(random) : long_length(random);
	for (int i = 0; i < length; i++) {
		int b;
		if (k < 4)
			b = "ABCDEFGHabcdefgh0123_$~"[byte(random) % 23];
		else if (byte(random) < 40)
			b = static_cast<unsigned char>(tricky[byte(random) % (sizeof tricky - 1)]);
		else
			b = byte(random);
		if (b == '/')
			b = '_';
		name += static_cast<char>(b);
	}
	name += extensions[byte(random) % (sizeof extensions / sizeof extensions[0])];
	return name.substr(0, 255);
}

class HostileDrive : public EndToEnd {};

TEST_F(HostileDrive, CatalogueHoldsOnlyValidDosNamesEachOnce)
{
	std::string dm = drive / "qel/dm";
	make_dirs(dm);
	std::mt19937 random(20261222);
	for (int i = 0; i < 3000; i++) {
		std::string name = random_name(random);
		int fd = open((dm + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		if (fd >= 0)
			close(fd);
	}
	// Names that differ only in case, a directory, a FIFO and a link.
	for (const char *name : {"same.doc", "SAME.DOC", "Same.Doc"})
		write_file(dm + "/" + name, "");
	mkdir((dm + "/FOLDER.DOC").c_str(), 0755);
	mkfifo((dm + "/PIPE.DOC").c_str(), 0644);
	ASSERT_EQ(symlink("same.doc", (dm + "/LINK.DOC").c_str()), 0);

	ASSERT_EQ(run_without_terminal().status, 0);

	std::string catalogue = read_file(dm + "/DOCDIR.UTL");
	for (char forbidden : {'\r', '\n', '\0', '\x1a'})
		EXPECT_EQ(catalogue.find(forbidden), std::string::npos) << "byte " << int(forbidden);
	ASSERT_TRUE(catalogue.empty() || catalogue.back() == ',');
	std::vector<std::string> listed;
	for (size_t start = 0, comma; (comma = catalogue.find(',', start)) != std::string::npos; start = comma + 1)
		listed.push_back(catalogue.substr(start, comma - start));
	for (const std::string &name : listed) {
		EXPECT_TRUE(valid_dos_name(name)) << name;
		EXPECT_EQ(name, capitals(name));
		EXPECT_EQ(name.substr(name.size() - 4), ".DOC") << name;
	}

	std::vector<std::string> expected;
	for (const std::string &name : list_dir(dm)) {
		struct stat st;
		if (valid_dos_name(name) && name.size() > 4 && capitals(name.substr(name.size() - 4)) == ".DOC" &&
		    stat((dm + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
			expected.push_back(capitals(name));
	}
	// Host names that differ only in case are one DOS name, listed once.
	std::sort(listed.begin(), listed.end());
	std::sort(expected.begin(), expected.end());
	expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
	EXPECT_EQ(listed, expected);
	EXPECT_EQ(std::count(listed.begin(), listed.end(), "SAME.DOC"), 1);
	EXPECT_EQ(std::count(listed.begin(), listed.end(), "LINK.DOC"), 1);
	EXPECT_GT(listed.size(), 100u);
}

} // namespace
