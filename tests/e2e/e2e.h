// Shared set-up of the end-to-end tests: a drive, a home and a run of qelstart.
#ifndef QEL_TESTS_E2E_E2E_H
#define QEL_TESTS_E2E_E2E_H

#include "tests/e2e/pty_run.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

// A temporary DOS drive (the root), a home for the clock state, and the run.
class EndToEnd : public ::testing::Test {
protected:
	TempDir drive;
	TempDir home;
	PtyRun *run = nullptr;

	void TearDown() override { finish(run); }

	// The environment of a run: the base one, DOS_ROOT and, unless empty, COMSPEC.
	std::vector<std::string> environment(const std::string &comspec = DOSCMD_PATH) const
	{
		std::vector<std::string> env = base_environment(home.path);
		env.push_back("DOS_ROOT=" + drive.path);
		if (!comspec.empty())
			env.push_back("COMSPEC=" + comspec);
		return env;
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

	// Waits for the panel's first pass: the prompt and the time are drawn
	// and the cursor waits for a key.
	void wait_for_panel()
	{
		ASSERT_TRUE(wait_for_text(run, 15, 25, "To Change DATE or TIME  Press-[D]")) << screen();
		ASSERT_TRUE(wait_for_text(run, 17, 41, "TIME:")) << screen();
		ASSERT_TRUE(wait_until(run, [&] { return row_text(run, 17)[57] != ' ' && cursor(run) == std::make_pair(70, 15); }))
			<< screen();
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
