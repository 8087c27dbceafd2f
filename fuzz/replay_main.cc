// Runs a fuzz target over the files of its seed corpus, without libFuzzer,
// so that the properties the targets check are part of the ordinary tests.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
	int files = 0;
	for (int i = 1; i < argc; i++) {
		DIR *dir = opendir(argv[i]);
		if (dir == nullptr) {
			std::fprintf(stderr, "cannot open corpus %s\n", argv[i]);
			return 2;
		}
		while (struct dirent *entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			std::ifstream in(std::string(argv[i]) + "/" + entry->d_name, std::ios::binary);
			std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
			files++;
		}
		closedir(dir);
	}
	std::printf("%d corpus files replayed\n", files);
	return files > 0 ? 0 : 1;
}
