#!/bin/sh
# What the flushes of a run cost on a local drive: the limit (bench/limit.c)
# flushing each catalogue's data and then its directory after the rename,
# its data only, and nothing, beside qelstart, on the demo drive (the files
# demo/run-demo.sh lays out) and on the bench drive of 3 x ENTRIES entries
# in capitals that bench/run.sh lays out. BENCH_BEFORE may name another
# qelstart (an earlier build) to time beside it. Prints Markdown tables.
# Usage: bench/flush.sh [build-dir] [entries]
#   BENCH_ROUNDS, BENCH_RUNS: hyperfine rounds and measured runs of each
#   command per round (8, 10).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
entries=${2:-65536}
rounds=${BENCH_ROUNDS:-8}
runs=${BENCH_RUNS:-10}
work="$build/bench"
qelstart="$build/bin/qelstart"
limit="$work/flush-limit"
before=${BENCH_BEFORE:-}
report="python3 $top/bench/report.py"

sh "$top/.ci/need-packages.sh" bench
mkdir -p "$work"
out="$work/flush-out"
rm -rf "$out"
mkdir -p "$out"
cc -O2 -o "$limit" "$top/bench/limit.c"

demo="$work/flush-demo"
rm -rf "$demo"
mkdir -p "$demo/qel/dm" "$demo/qel/mail" "$demo/qel/idx"
for name in LETTER.DOC MEMO.DOC budget.doc README.TXT "Quarterly report.doc"; do
	printf 'sample\n' >"$demo/qel/dm/$name"
done
for name in INBOX.MAL outbox.mal; do printf 'sample\n' >"$demo/qel/mail/$name"; done
for name in WORDS.IDX names.idx; do printf 'sample\n' >"$demo/qel/idx/$name"; done
marker="$work/capitals/.layout-capitals-$entries"
if ! [ -f "$marker" ]; then
	rm -rf "$work/capitals"
	python3 "$top/bench/make_drive.py" "$work/capitals" "$entries" capitals
	touch "$marker"
fi

command_of() {
	set -- "${1% *}" "${1#* }"
	root="$demo"
	[ "$2" = demo ] || root="$work/$2"
	case $1 in
	qelstart) echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$root $qelstart" ;;
	before) echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$root $before" ;;
	limit) echo "env -i $limit $root" ;;
	limit-data) echo "env -i $limit --no-directory-sync $root" ;;
	limit-none) echo "env -i $limit --no-sync $root" ;;
	esac
}

echo "# The flushes of a run"
echo
echo "Machine: $(uname -srm), $(nproc) processors; drives on $(stat -f -c %T "$work") ($(df --output=source "$work" | tail -1)), $(date -u +%Y-%m-%d)"
echo "qelstart: $(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo '?')"
echo
items=
for drive in demo capitals; do
	items="$items qelstart:$drive limit:$drive limit-data:$drive limit-none:$drive"
	[ -z "$before" ] || items="$items before:$drive"
done
. "$top/bench/rounds.sh"
measure_rounds "$rounds" "$runs" 2 "$out/flush" $items
$report flush $json_files
