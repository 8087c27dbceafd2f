#!/bin/sh
# One data directory of 1,000,000 entries (half matching): the run completes
# and its peak memory stays that of an empty drive (address randomisation off,
# as in run.sh, so that max RSS is the same from run to run).
# Usage: bench/large_drive.sh [build-dir] [entries]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
entries=${2:-1000000}
work="$build/bench/large"
qelstart="$build/bin/qelstart"

if [ ! -f "$work/.entries-$entries" ]; then
	rm -rf "$work"
	mkdir -p "$work/qel/dm" "$work/qel/mail" "$work/qel/idx"
	python3 - "$work/qel/dm" "$entries" <<'PY'
import os, sys
path, entries = sys.argv[1], int(sys.argv[2])
for i in range(entries):
    open(os.path.join(path, "L%07d.%s" % (i, "DOC" if i % 2 == 0 else "TXT")), "w").close()
PY
	touch "$work/.entries-$entries"
fi
mkdir -p "$build/bench/empty/qel/dm"
for drive in "$build/bench/empty" "$work"; do
	env -i XDG_STATE_HOME="$work/state" DOS_ROOT="$drive" setarch -R /usr/bin/time -f "%e s elapsed, %M KiB max RSS" "$qelstart" </dev/null 2>&1 >/dev/null | tail -1 |
		sed "s|^|$(basename "$drive"): |"
done
printf 'DOCDIR.UTL: %s bytes, %s names\n' "$(wc -c <"$work/qel/dm/DOCDIR.UTL")" "$(tr -cd , <"$work/qel/dm/DOCDIR.UTL" | wc -c)"
