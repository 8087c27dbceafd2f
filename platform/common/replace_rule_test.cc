// The order and timing of the tries that put a catalogue in place, with the
// host's answers scripted.
#include "platform/common/replace_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A host whose tries answer as scripted: the script's last answer stands
// for every later try. It keeps the time its pauses add up to and the time
// of each try.
struct ScriptedHost {
	std::vector<TryResult> replace_answers;
	std::vector<TryResult> rewrite_answers;
	int now_ms = 0;
	std::vector<int> replaces_at;
	std::vector<int> rewrites_at;
};

TryResult answer(const std::vector<TryResult> &answers, size_t tried)
{
	return answers[tried < answers.size() ? tried : answers.size() - 1];
}

TryResult scripted_replace(void *context)
{
	ScriptedHost *host = static_cast<ScriptedHost *>(context);
	host->replaces_at.push_back(host->now_ms);
	return answer(host->replace_answers, host->replaces_at.size() - 1);
}

TryResult scripted_rewrite(void *context)
{
	ScriptedHost *host = static_cast<ScriptedHost *>(context);
	host->rewrites_at.push_back(host->now_ms);
	return answer(host->rewrite_answers, host->rewrites_at.size() - 1);
}

ScriptedHost *pausing_host;

void scripted_pause(int milliseconds)
{
	pausing_host->now_ms += milliseconds;
}

Placed place(ScriptedHost *host)
{
	pausing_host = host;
	PlaceSteps steps = {host->replace_answers.empty() ? nullptr : scripted_replace,
			    host->rewrite_answers.empty() ? nullptr : scripted_rewrite, scripted_pause, host};
	return place_new_list(steps);
}

TEST(RetryPause, ShortRetryThenBackOffToAboutTwoSecondsInAll)
{
	std::vector<int> pauses;
	for (int number = 1; retry_pause(number) != 0; number++)
		pauses.push_back(retry_pause(number));
	std::vector<int> expected(SHORT_TRIES, SHORT_PAUSE_MS);
	expected.insert(expected.end(), {100, 200, 400, 800, 300});
	EXPECT_EQ(pauses, expected);
	EXPECT_EQ(retry_pause(0), 0);
	EXPECT_EQ(retry_pause(100), 0);
}

struct Case {
	const char *what;
	std::vector<TryResult> replace_answers; // empty: no new file could be made
	std::vector<TryResult> rewrite_answers; // empty: no old file to rewrite
	Placed placed;
	int replaces;
	int rewrites;
	int first_rewrite_ms; // -1: none
	int ended_ms;
};

const TryResult D = TRY_DONE, H = TRY_HELD, R = TRY_REFUSED, E = TRY_IO_ERROR, F = TRY_FAILED;

const Case cases[] = {
	{"replaced at once", {D}, {D}, PLACED_BY_REPLACE, 1, 0, -1, 0},
	{"a holder lets go within the short retry", {H, H, H, D}, {D}, PLACED_BY_REPLACE, 4, 0, -1, 60},
	{"a holder keeps refusing the replace: in place after 0.2 s", {H}, {D}, PLACED_IN_PLACE, 11, 1, 200, 200},
	{"a refusal for good (EPERM, EEXIST...) goes in place at once", {R}, {D}, PLACED_IN_PLACE, 1, 1, 0, 0},
	{"a holder that allows neither, and lets go", {H}, {H, H, D}, PLACED_IN_PLACE, 13, 3, 200, 500},
	{"a holder that allows neither, for good: about two seconds", {H}, {H}, NOT_PLACED, 16, 6, 200, 2000},
	{"refused for good, and a holder refuses the rewrite for a while", {R}, {H, H, H, H, D}, PLACED_IN_PLACE, 1, 5,
	 0, 80},
	{"refused, and not a file DOS would write", {R}, {R}, NOT_PLACED, 1, 1, 0, 0},
	{"held, and never to be written in place (another name)", {H}, {R}, NOT_PLACED, 16, 1, 200, 2000},
	{"held, not writable in place, and let go", {H, H, H, H, H, H, H, H, H, H, H, H, D}, {R}, PLACED_BY_REPLACE, 13,
	 1, 200, 500},
	{"an I/O error that passes", {E, E, D}, {D}, PLACED_BY_REPLACE, 3, 0, -1, 40},
	{"an I/O error that stays: the old list whole, never in place", {E}, {D}, NOT_PLACED, 16, 0, -1, 2000},
	{"a holder, then an I/O error: never in place after it", {H, E}, {D}, NOT_PLACED, 16, 0, -1, 2000},
	{"a full disk or the new file gone", {F}, {D}, NOT_PLACED, 1, 0, -1, 0},
	{"no new file could be made: in place at once", {}, {D}, PLACED_IN_PLACE, 0, 1, 0, 0},
	{"no new file, and a holder for a while", {}, {H, H, H, H, D}, PLACED_IN_PLACE, 0, 5, 0, 80},
	{"no new file, and a holder for good", {}, {H}, NOT_PLACED, 0, 16, 0, 2000},
	{"a rewrite that fails on the way", {R}, {F}, NOT_PLACED, 1, 1, 0, 0},
	{"a rewrite that meets an I/O error", {}, {E}, NOT_PLACED, 0, 1, 0, 0},
	{"a new catalogue whose rename is refused", {R}, {}, NOT_PLACED, 1, 0, -1, 0},
	{"a new catalogue whose rename is held for a while", {H, H, D}, {}, PLACED_BY_REPLACE, 3, 0, -1, 40},
	{"nothing to try", {}, {}, NOT_PLACED, 0, 0, -1, 0},
};

TEST(PlaceNewList, TriesInOrderAndTimeAsTheRuleSays)
{
	for (const Case &c : cases) {
		ScriptedHost host;
		host.replace_answers = c.replace_answers;
		host.rewrite_answers = c.rewrite_answers;
		EXPECT_EQ(place(&host), c.placed) << c.what;
		EXPECT_EQ(static_cast<int>(host.replaces_at.size()), c.replaces) << c.what;
		EXPECT_EQ(static_cast<int>(host.rewrites_at.size()), c.rewrites) << c.what;
		EXPECT_EQ(host.rewrites_at.empty() ? -1 : host.rewrites_at[0], c.first_rewrite_ms) << c.what;
		EXPECT_EQ(host.now_ms, c.ended_ms) << c.what;
	}
}

} // namespace
