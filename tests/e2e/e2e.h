// Shared set-up of the end-to-end tests: a drive, a home and a run of qelstart.
#ifndef QEL_TESTS_E2E_E2E_H
#define QEL_TESTS_E2E_E2E_H

#include "tests/e2e/pty_run.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

/// True when two terminal modes have the same flags and control characters.
inline bool same_mode(const struct termios &a, const struct termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
	       memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A temporary DOS drive (the root), a home for the clock state, and the run.
class EndToEnd : public ::testing::Test {
protected:
	TempDir drive;
	TempDir home;
	PtyRun *run = nullptr;

	void TearDown() override { finish(run); }

	// The environment of a run: the base one, a UTF-8 locale as most users
	// have, DOS_ROOT and, unless empty, COMSPEC.
	std::vector<std::string> environment(const std::string &comspec = DOSCMD_PATH) const
	{
		std::vector<std::string> env = base_environment(home.path);
		env.push_back("LANG=C.UTF-8");
		env.push_back("DOS_ROOT=" + drive.path);
		if (!comspec.empty())
			env.push_back("COMSPEC=" + comspec);
		return env;
	}

	// The environment with the fault shim (tests/fault_shim.cc) loaded and `faults` set.
	std::vector<std::string> faulty_environment(const std::vector<std::string> &faults) const
	{
		std::vector<std::string> env = environment();
		env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM_PATH);
		env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
		env.insert(env.end(), faults.begin(), faults.end());
		return env;
	}

	// Makes `count` empty files PREFIXn.EXTENSION in the drive's directory `dir`.
	void add_files(const std::string &dir, const std::string &prefix, int count, const std::string &extension)
	{
		for (int i = 0; i < count; i++)
			write_file(drive / (dir + "/" + prefix + std::to_string(i) + "." + extension), "");
	}

	// The catalogue `dir` should get: its names with `extension` in host
	// order, each followed by a comma.
	static std::string catalogue_of(const std::string &dir, const std::string &extension)
	{
		std::string text;
		for (const std::string &name : list_dir(dir)) {
			size_t dot = name.rfind('.');
			if (dot != std::string::npos && name.substr(dot + 1) == extension)
				text += name + ",";
		}
		return text;
	}

	// Starts qelstart in the drive's root with `options` filled in where left empty.
	void start(RunOptions options = RunOptions())
	{
		if (options.program.empty())
			options.program = QELSTART_PATH;
		if (options.environment.empty())
			options.environment = environment();
		if (options.directory.empty())
			options.directory = drive.path;
		run = start_in_pty(options);
		ASSERT_NE(run, nullptr);
	}

	// Runs qelstart to its end without a terminal, in the drive's root unless
	// told otherwise, with `input` as its keyboard; the exit status and output.
	PipedResult run_without_terminal(const std::string &input = "", const std::string &comspec = "",
					 const std::string &directory = "", long file_size_limit = -1)
	{
		RunOptions options;
		options.program = QELSTART_PATH;
		options.environment = environment(comspec);
		options.directory = directory.empty() ? drive.path : directory;
		options.file_size_limit = file_size_limit;
		return run_piped(options, input, 30000);
	}

	// Waits for the panel's first pass: the prompt and the time are drawn
	// and the cursor waits for a key.
	void wait_for_panel()
	{
		ASSERT_TRUE(wait_for_text(run, 15, 25, "To Change DATE or TIME  Press-[D]")) << screen();
		ASSERT_TRUE(wait_for_text(run, 17, 41, "TIME:")) << screen();
		ASSERT_TRUE(wait_until(run, [&] { return row_text(run, 17)[57] != ' ' && cursor(run) == std::make_pair(70, 15); }))
			<< screen();
	}

	// Waits until the panel has drawn `passes` passes in all and waits for a key again.
	bool wait_for_passes(int passes)
	{
		return wait_until(run, [&] {
			int drawn = 0;
			for (size_t at = run->output.find("TIME:"); at != std::string::npos; at = run->output.find("TIME:", at + 1))
				drawn++;
			return drawn == passes && cursor(run) == std::make_pair(70, 15);
		});
	}

	std::string screen() const
	{
		std::string text = "\n";
		for (int row = 1; row <= run->rows; row++)
			text += row_text(run, row) + "|\n";
		return text;
	}
};

#endif
