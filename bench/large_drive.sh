#!/bin/sh
# One data directory of 1,000,000 names in capitals and 100,000 in lower
# case with no twin, all matching (*.DOC): that every name is listed, once;
# the system calls of a run besides getdents64 and write; its time against
# the limit (bench/limit.c) in pairs; and its peak memory against an empty
# drive's, per name listed (address randomisation off, as in run.sh).
# Usage: bench/large_drive.sh [build-dir] [capitals] [lower-case]
#   BENCH_PAIRS: the pairs of runs the ratio is taken from (15).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
capitals=${2:-1000000}
lower=${3:-100000}
pairs=${BENCH_PAIRS:-15}
work="$build/bench/large"
out="$build/bench/out-large"
qelstart="$build/bin/qelstart"
limit="$build/bench/limit"
report="python3 $top/bench/report.py"

sh "$top/.ci/need-packages.sh" bench
cc -O2 -o "$limit" "$top/bench/limit.c"
if [ ! -f "$work/.names-$capitals-$lower" ]; then
	rm -rf "$work"
	mkdir -p "$work/qel/dm" "$work/qel/mail" "$work/qel/idx"
	python3 - "$work/qel/dm" "$capitals" "$lower" <<'PY'
import os, sys
path, capitals, lower = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(capitals):
    open(os.path.join(path, "C%07d.DOC" % i), "w").close()
for i in range(lower):
    open(os.path.join(path, "l%07d.doc" % i), "w").close()
PY
	touch "$work/.names-$capitals-$lower"
fi
empty="$build/bench/empty"
mkdir -p "$empty/qel/dm" "$empty/qel/mail" "$empty/qel/idx"
rm -rf "$out"
mkdir -p "$out"

qel() { # drive, then the command that runs qelstart (a tool and its options)
	set -- "$@" "$qelstart"
	root=$1
	shift
	env -i XDG_STATE_HOME="$work/state" DOS_ROOT="$root" "$@" </dev/null >/dev/null
}

echo "# $capitals names in capitals and $lower in lower case in one directory"
echo
echo "Machine: $(uname -srm), $(nproc) processors; $(stat -f -c %T "$work"), $(date -u +%Y-%m-%d)"
echo "qelstart: $(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo '?')"
echo

qel "$work"
listed=$(tr ',' '\n' <"$work/qel/dm/DOCDIR.UTL" | grep -c .)
distinct=$(tr ',' '\n' <"$work/qel/dm/DOCDIR.UTL" | grep . | LC_ALL=C sort -u | wc -l)
lost=$(( capitals + lower - distinct ))
echo "Catalogue: $listed names listed, $distinct different, $lost of the $((capitals + lower)) missing"
echo

qel "$work" strace -f -c -o "$out/qelstart_large.strace"
strace -f -c -o "$out/limit_large.strace" "$limit" "$work"
echo "System calls of one run (target: at most 500 besides getdents64 and write):"
echo
$report strace "$out/qelstart_large.strace" "$out/limit_large.strace"
echo

for i in 1 2 3; do
	qel "$empty" setarch -R /usr/bin/time -a -o "$out/qelstart_empty.rss" -f %M
	qel "$work" setarch -R /usr/bin/time -a -o "$out/qelstart_large.rss" -f %M
done
echo "large $distinct" >"$out/names.txt"
echo "Peak memory (/usr/bin/time -f %M, median of 3 runs, setarch -R):"
echo
$report memory "$out/names.txt" "$out/qelstart_empty.rss" "$out/qelstart_large.rss"
echo

echo "Time against the limit ($pairs pairs of one run each, the order alternating, after a warm-up):"
echo
echo "| ratio | median of the pairs | lowest–highest | pairs | A, median | B, median | target |"
echo "|---|---|---|---|---|---|---|"
command_of() {
	case $1 in
	"qelstart large") echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$work $qelstart" ;;
	"limit large") echo "env -i $limit $work" ;;
	esac
}
. "$top/bench/rounds.sh"
take_pairs "$out/pair" qelstart:large limit:large
