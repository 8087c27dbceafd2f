#!/bin/sh
# Runs CTest on build directory $1 (further arguments go to CTest), four tests
# at a time, showing the output of those that fail, and keeps the results as
# JUnit XML in $1/Testing/ctest-results.xml. With QEL_NO_SKIPS set, as CI
# sets it (CI has every package and capability the tests need), a test that
# skipped fails the run too: each is named with the reason it gave.
# Usage: run_ctest.sh BUILD_DIR [CTEST_ARGUMENTS...]
set -eu
build=$(cd "$1" && pwd)
shift
results="$build/Testing/ctest-results.xml"
rm -f "$results"
status=0
ctest --test-dir "$build" --output-on-failure -j4 --output-junit "$results" "$@" || status=$?
[ -n "${QEL_NO_SKIPS:-}" ] || exit $status

if ! [ -f "$results" ]; then
	echo "QEL_NO_SKIPS: CTest wrote no results to $results" >&2
	exit 1
fi
# Each skipped test case: its name, then the lines of its output that say
# why (a script's "SKIP: ..." line, or GoogleTest's "FILE:LINE: Skipped" and
# the message after it).
skipped=$(awk '
	function unescape(s) {
		gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
		gsub(/&amp;/, "\\&", s)
		return s
	}
	/<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); skip = 0; why = ""; after = 0 }
	/<skipped/ { skip = 1 }
	{
		line = $0
		sub(/^[ \t]*(<system-out>)?/, "", line)
		line = unescape(line)
		if (after || line ~ /^SKIP:|: Skipped$/) {
			if (line !~ /^<skipped/ && line != "") why = why "\n    " line
			after = line ~ /: Skipped$/
		}
	}
	/<\/testcase>/ && skip { print "  " unescape(name) why }
' "$results")
if [ -n "$skipped" ]; then
	echo "Skipped tests fail this run (QEL_NO_SKIPS is set):"
	echo "$skipped"
	exit 1
fi
exit $status
