// The interpreter COMSPEC names, as a hostile drive would try to swap it:
// a relative name is the one current at start, never one planted in a data
// directory; a path is taken whole up to the host's limit, never cut; and
// the environment goes to the interpreter whole.
#include "tests/e2e/e2e.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Comspec : public EndToEnd {
protected:
	// An interpreter stand-in that notes `mark` in the home's log when run.
	void make_interpreter(const std::string &path, const std::string &mark)
	{
		write_file(path, "#!/bin/sh\necho " + mark + " >> " + (home / "ran.log") + "\n");
		chmod(path.c_str(), 0755);
	}

	// Runs qelstart from `directory` with COMSPEC set to `comspec` (unset
	// when empty) and the variables `more`, presses D once and ends the run;
	// the log of what ran.
	std::string run_with(const std::string &comspec, const std::string &directory,
			     const std::vector<std::string> &more = {})
	{
		RunOptions options;
		options.environment = environment(comspec);
		options.environment.insert(options.environment.end(), more.begin(), more.end());
		options.directory = directory;
		start(options);
		wait_for_panel();
		send_keys(run, "D");
		EXPECT_TRUE(wait_for_passes(2)) << screen();
		send_keys(run, "x");
		EXPECT_EQ(wait_for_exit(run), 0);
		finish(run);
		run = nullptr;
		return read_file(home / "ran.log");
	}
};

TEST_F(Comspec, RelativeComspecIsTheOneFromTheDirectoryCurrentAtStart)
{
	for (const char *dir : {"qel/dm", "qel/mail", "qel/idx", "tools"})
		make_dirs(drive / dir);
	make_interpreter(drive / "tools/doscmd", "mine");
	make_interpreter(drive / "qel/idx/doscmd", "planted");
	make_interpreter(drive / "qel/idx/tools-doscmd", "planted");
	EXPECT_EQ(run_with("doscmd", drive / "tools"), "mine\nmine\n");
	EXPECT_EQ(run_with("./doscmd", drive / "tools"), "mine\nmine\nmine\nmine\n");
}

// DOS passed 127 characters of the path; the host takes it whole up to
// PATH_MAX. At each limit a longer path starts with one that names an
// interpreter, which a cut would run: at 127 characters the longer path
// runs itself, at PATH_MAX (its NUL included) it runs nothing.
TEST_F(Comspec, AnInterpreterPathIsTakenWholeUpToTheHostsLimitNeverCut)
{
	std::string deep = home / "bin";
	while (deep.size() < PATH_MAX - 200)
		deep += "/" + std::string(99, 'd');
	make_dirs(deep);
	struct Case {
		size_t cut;
		const char *runs;
	} cases[] = {{127, "whole\nwhole\n"}, {PATH_MAX - 1 - 6, "whole\nwhole\n"}, {PATH_MAX - 1, "<missing>"}};
	for (const Case &c : cases) {
		std::string directory = c.cut < deep.size() ? home / "bin" : deep;
		std::string cut = directory + "/" + std::string(c.cut - directory.size() - 1, 'p');
		ASSERT_EQ(cut.size(), c.cut);
		make_interpreter(cut, "cut");
		make_interpreter(cut + "longer", "whole");
		unlink((home / "ran.log").c_str());
		EXPECT_EQ(run_with(cut + "longer", drive.path), c.runs) << c.cut + 6 << " characters";
		unlink(cut.c_str());
	}
}

// DOS refused to run the interpreter once its copy of the environment
// reached 8 KiB; the host passes it whole. The interpreter reports the
// length of a large variable it was given.
TEST_F(Comspec, TheEnvironmentIsPassedWholeBeyondDosEightKilobytes)
{
	std::string interpreter = home / "interpreter";
	write_file(interpreter, "#!/bin/sh\necho ${#QEL_LARGE} >> " + (home / "ran.log") + "\n");
	chmod(interpreter.c_str(), 0755);
	for (size_t size : {8192u, 100000u}) {
		unlink((home / "ran.log").c_str());
		std::string length = std::to_string(size);
		EXPECT_EQ(run_with(interpreter, drive.path, {"QEL_LARGE=" + std::string(size, 'x')}),
			  length + "\n" + length + "\n");
	}
}

// Environment names are case-sensitive on POSIX: a variable spelt in
// another case is another variable, not COMSPEC, so no command runs.
TEST_F(Comspec, ComspecSpeltInAnotherCaseIsNotComspec)
{
	std::string interpreter = home / "interpreter";
	make_interpreter(interpreter, "ran");
	for (const char *name : {"comspec=", "Comspec=", "ComSpec="})
		EXPECT_EQ(run_with("", drive.path, {name + interpreter}), "<missing>") << name;
	EXPECT_EQ(run_with(interpreter, drive.path), "ran\nran\n");
}

} // namespace
