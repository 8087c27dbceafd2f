// Whole files written and read for the tests, the same on every host.
#include "tests/temp_dir.h"

#include <fstream>
#include <sstream>

void write_file(const std::string &path, const std::string &contents)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << contents;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return "<missing>";
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}
