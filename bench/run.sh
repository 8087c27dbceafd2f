#!/bin/sh
# Measures whole runs of qelstart on a drive of 65,536 entries per data
# directory (half matching) against GNU find making the same three listings
# and a minimal lister, and peak memory against an empty drive.
# Usage: bench/run.sh [build-dir] [entries]    (needs hyperfine, strace)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
entries=${2:-65536}
work="$build/bench"
full="$work/full"
empty="$work/empty"
qelstart="$build/bin/qelstart"

mkdir -p "$work"
cc -O2 -o "$work/minimal_lister" "$top/bench/minimal_lister.c"
if [ ! -f "$full/.entries-$entries" ]; then
	rm -rf "$full"
	python3 "$top/bench/make_drive.py" "$full" "$entries"
	touch "$full/.entries-$entries"
fi
rm -rf "$empty"
mkdir -p "$empty/qel/dm" "$empty/qel/mail" "$empty/qel/idx"

cat >"$work/find_lister.sh" <<'SH'
#!/bin/sh
cd "$1/qel/dm" && find . -maxdepth 1 -type f -iname '*.doc' -printf '%f,' >DOCDIR.UTL
cd "$1/qel/mail" && find . -maxdepth 1 -type f -iname '*.mal' -printf '%f,' >MALDIR.UTL
cd "$1/qel/idx" && find . -maxdepth 1 -type f -iname '*.idx' -printf '%f,' >IDXDIR.UTL
SH
chmod +x "$work/find_lister.sh"

echo "== times, $entries entries per directory"
hyperfine --warmup 3 --runs 30 --export-json "$work/times.json" \
	-n qelstart "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$full $qelstart </dev/null >/dev/null" \
	-n minimal-lister "$work/minimal_lister $full" \
	-n find "$work/find_lister.sh $full"
python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
floor = results["minimal-lister"]
for name, median in results.items():
    print("%-15s median %8.2f ms   %.2f x minimal lister" % (name, median * 1000, median / floor))
PY

echo "== peak memory (max RSS, KiB)"
for drive in "$empty" "$full"; do
	printf '%-6s qelstart %s\n' "$(basename "$drive")" \
		"$(env -i XDG_STATE_HOME=$work/state DOS_ROOT="$drive" /usr/bin/time -f %M "$qelstart" </dev/null 2>&1 >/dev/null | tail -1)"
done

echo "== system calls of one run (strace -c)"
env -i XDG_STATE_HOME=$work/state DOS_ROOT="$full" strace -c -o "$work/strace.txt" "$qelstart" </dev/null >/dev/null
grep -E 'calls|getdents|write|newfstatat|openat|total' "$work/strace.txt"
for f in qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL; do
	printf '%s: %s bytes\n' "$f" "$(wc -c <"$full/$f")"
done
