// The interpreter COMSPEC names, as a hostile drive would try to swap it:
// a relative name is the one current at start, never one planted in a data
// directory, and a name longer than DOS passes runs nothing, not a cut one.
#include "tests/e2e/e2e.h"

#include <sys/stat.h>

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

TEST_F(Comspec, ComspecLongerThanDosPassesRunsNothing)
{
	// COMSPEC cut at 127 characters would name a program that exists.
	std::string dir = home / "bin";
	make_dirs(dir);
	std::string cut = dir + "/" + std::string(127 - dir.size() - 1, 'p');
	ASSERT_EQ(cut.size(), 127u);
	make_interpreter(cut, "cut");
	make_interpreter(cut + "longer", "whole");
	EXPECT_EQ(run_with(cut + "longer", drive.path), "<missing>");
	EXPECT_EQ(run_with(cut, drive.path), "cut\ncut\n");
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
