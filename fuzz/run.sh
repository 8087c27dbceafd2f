#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 20 seconds); exits non-zero on the first finding.
# Usage: fuzz/run.sh [seconds-per-target] [build-dir]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${2:-$top/build-fuzz}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON >/dev/null
cmake --build "$build"
for target in dos_names key_decode date_entry clock_state; do
	corpus="$build/corpus/$target"
	mkdir -p "$corpus"
	echo "== $target, $seconds s"
	log="$build/$target.log"
	if ! (cd "$build" && "$build/bin/${target}_fuzz" -max_total_time="$seconds" \
		"$corpus" "$top/fuzz/corpus/$target" >"$log" 2>&1); then
		tail -40 "$log"
		echo "fuzz/run.sh: $target found a failing input (see $build)" >&2
		exit 1
	fi
	tail -1 "$log"
done
