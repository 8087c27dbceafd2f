#!/bin/sh
# Measures whole runs of qelstart against the limit (bench/limit.c: the least
# any implementation must do for the three catalogues) on drives of three data
# directories of ENTRIES entries each, half matching, spelt in capitals, in
# lower case, and in mixed case with twins, and on an empty drive: times,
# system calls, peak memory and user-space instructions. Then times qelstart
# against `ls -f` of the same three directories on smaller drives over sshfs,
# from an sshd of its own on a loopback port. Prints the tables
# bench/README.md shows.
# Usage: bench/run.sh [build-dir] [entries] [sshfs-entries]
#   BENCH_ROUNDS, BENCH_RUNS: hyperfine rounds and measured runs of each
#   command per round (8, 5), after one warm-up run; BENCH_PAIRS: the pairs
#   of runs each ratio the targets name is taken from (15).
#   Installs the missing packages of group "bench" (.ci/packages) first. The
#   sshfs part needs root and /dev/fuse; without them it says so and is left out.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
entries=${2:-65536}
ssh_entries=${3:-4096}
rounds=${BENCH_ROUNDS:-8}
runs=${BENCH_RUNS:-5}
pairs=${BENCH_PAIRS:-15}
work="$build/bench"
qelstart="$build/bin/qelstart"
limit="$work/limit"
report="python3 $top/bench/report.py"
spellings="capitals lower mixed"
drives="empty $spellings"

sh "$top/.ci/need-packages.sh" bench
mkdir -p "$work"
rm -rf "$work/out"
mkdir -p "$work/out"
out="$work/out"
cc -O2 -o "$limit" "$top/bench/limit.c"

# A drive is laid out once and kept (the marker says by which layout).
make_drive() { # directory entries spelling
	marker="$1/.layout-$3-$2"
	[ -f "$marker" ] && return
	rm -rf "$1"
	python3 "$top/bench/make_drive.py" "$1" "$2" "$3"
	touch "$marker"
}
for spelling in $spellings; do
	make_drive "$work/$spelling" "$entries" "$spelling"
done
rm -rf "$work/empty"
mkdir -p "$work/empty/qel/dm" "$work/empty/qel/mail" "$work/empty/qel/idx"

qel() { # drive, then the command that runs qelstart (a tool and its options)
	set -- "$@" "$qelstart"
	root=$1
	shift
	env -i XDG_STATE_HOME="$work/state" DOS_ROOT="$root" "$@" </dev/null >/dev/null
}

echo "# qelstart against the limit, $entries entries per directory"
echo
echo "Machine: $(uname -srm), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "File system of the drives: $(stat -f -c %T "$work") ($(df --output=source "$work" | tail -1)), $(date -u +%Y-%m-%d)"
echo "qelstart: $(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo '?')"
echo

echo "## Catalogues (one run of each)"
echo
for drive in $drives; do
	qel "$work/$drive"
	mkdir -p "$out/qel-$drive"
	(cd "$work/$drive" && cp --parents qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL "$out/qel-$drive")
	most=0
	for catalogue in qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL; do
		n=$(tr -cd , <"$out/qel-$drive/$catalogue" | wc -c)
		[ "$n" -le "$most" ] || most=$n
	done
	echo "$drive $most" >>"$out/names.txt"
	"$limit" "$work/$drive"
	$report catalogues "$drive" "$out/qel-$drive" "$work/$drive"
done
echo

echo "## System calls of one run (strace -f -c)"
echo
strace_files=
for drive in $drives; do
	qel "$work/$drive" strace -f -c -o "$out/qelstart_$drive.strace"
	strace_files="$strace_files $out/qelstart_$drive.strace"
done
strace -f -c -o "$out/limit_lower.strace" "$limit" "$work/lower"
$report strace $strace_files "$out/limit_lower.strace"
echo
echo "Target: at most 500 calls besides getdents64 and write on the lower-case drive."
echo
# Whether qelstart flushes a catalogue's data before it takes the name: then
# it is held against the limit that does (else against the one that does not).
qel "$work/capitals" strace -f -y -e trace=fsync,fdatasync,sync_file_range -o "$out/syncs.txt"
synced=no
limit_sync=--no-sync
if grep -q "$work/capitals/qel/" "$out/syncs.txt"; then
	synced=yes
	limit_sync=
fi

# Max RSS with address space randomisation off (the personality setarch -R
# gives /usr/bin/time, and time to the run), so that it is the same from run
# to run; with it on, the figure moves by some 300 KiB.
echo "## Peak memory (/usr/bin/time -f %M, median of 7 runs, setarch -R)"
echo
echo "Target: at most 32 bytes a name listed in the drive's largest directory, above the empty drive."
echo
rss_files=
for drive in $drives; do
	for i in 1 2 3 4 5 6 7; do
		qel "$work/$drive" setarch -R /usr/bin/time -a -o "$out/qelstart_$drive.rss" -f %M
	done
	rss_files="$rss_files $out/qelstart_$drive.rss"
done
for i in 1 2 3 4 5 6 7; do
	setarch -R /usr/bin/time -a -o "$out/limit_lower.rss" -f %M "$limit" "$work/lower"
done
$report memory "$out/names.txt" $rss_files "$out/limit_lower.rss"
echo

# The command of each name: "qelstart lower", "limit-nosync empty",
# "buffer 32768" (the limit with that read buffer on the capitals drive),
# "ssh-qelstart lower", "ssh-limit lower" (synced as qelstart is) and
# "ls-f lower" (on the sshfs mount).
command_of() {
	set -- "${1% *}" "${1#* }"
	case $1 in
	qelstart) echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$work/$2 $qelstart" ;;
	limit) echo "env -i $limit $work/$2" ;;
	limit-nosync) echo "env -i $limit --no-sync $work/$2" ;;
	buffer) echo "env -i $limit --no-sync --buffer $2 $work/capitals" ;;
	ssh-qelstart) echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$mnt/$2 $qelstart" ;;
	ssh-limit) echo "env -i $limit $limit_sync $mnt/$2" ;;
	ls-f) echo "env -i $ls -f $mnt/$2/qel/dm $mnt/$2/qel/mail $mnt/$2/qel/idx" ;;
	esac
}

. "$top/bench/rounds.sh"
# Times the commands named after $1 (as COMMAND:DRIVE) in $rounds rounds of
# one warm-up and $runs measured runs each (rounds.sh).
measure() {
	prefix=$1
	shift
	measure_rounds "$rounds" "$runs" 1 "$prefix" "$@"
}
ls=$(command -v ls)
mnt=


echo "## Times (hyperfine; rounds: $rounds, each of one warm-up and $runs measured runs of each command)"
echo
items=
for drive in $drives; do
	items="$items qelstart:$drive limit:$drive limit-nosync:$drive"
done
measure "$out/times" $items
$report times $json_files
echo
$report ratios "$synced" $json_files
echo

echo "## Ratios pair by pair (hyperfine, $pairs pairs of one run each, the order alternating)"
echo
echo "| ratio | median of the pairs | lowest–highest | pairs | A, median | B, median | target |"
echo "|---|---|---|---|---|---|---|"
qel_limit=limit
[ "$synced" = yes ] || qel_limit=limit-nosync
take_pairs "$out/pairs-capitals" qelstart:capitals "$qel_limit:capitals"
take_pairs "$out/pairs-lower" qelstart:lower "$qel_limit:lower"
take_pairs "$out/pairs-mixed" qelstart:mixed "$qel_limit:mixed"
take_pairs "$out/pairs-self" qelstart:lower qelstart:capitals
echo

echo "## The limit's read buffer, capitals drive, not synced"
echo
items=
for size in 32768 65536 262144 1048576; do
	items="$items buffer:$size"
	for i in 1 2 3; do
		setarch -R /usr/bin/time -a -o "$out/buffer_$size.rss" -f %M "$limit" --no-sync --buffer "$size" "$work/capitals"
	done
done
measure "$out/buffer" $items
$report buffer $json_files
echo

if command -v valgrind >/dev/null 2>&1; then
	echo "## Instructions in user space (callgrind, one run)"
	echo
	for drive in $drives; do
		a=$(qel "$work/$drive" valgrind --tool=callgrind --callgrind-out-file=/dev/null 2>&1 | sed -n 's/.*Collected : //p')
		b=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$limit" "$work/$drive" 2>&1 | sed -n 's/.*Collected : //p')
		echo "$drive $a $b"
	done >"$out/callgrind.txt"
	$report callgrind "$out/callgrind.txt"
	echo
else
	echo "(valgrind is not installed: no instruction counts)"
	echo
fi

# The sshfs part needs root (sshd, and a mount) and /dev/fuse.
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ] || ! command -v sshfs >/dev/null 2>&1 || [ ! -x /usr/sbin/sshd ]; then
	echo "(not root, or no /dev/fuse, sshfs or sshd: no figures over sshfs)"
	exit 0
fi
ssh="$work/ssh"
mnt="$ssh/mnt"
cleanup() {
	if mountpoint -q "$mnt" 2>/dev/null; then
		fusermount -u "$mnt" || fusermount -u -z "$mnt" || true
	fi
	if [ -n "$sshd_pid" ]; then
		kill "$sshd_pid" 2>/dev/null || true
		wait "$sshd_pid" 2>/dev/null || true
	fi
}
sshd_pid=
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
rm -rf "$ssh"
mkdir -p "$mnt" /run/sshd
ssh-keygen -q -N '' -t ed25519 -f "$ssh/host_key"
ssh-keygen -q -N '' -t ed25519 -f "$ssh/client_key"
cp "$ssh/client_key.pub" "$ssh/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$ssh/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
# In the foreground (-D) as a child of this script, so that its pid is
# known from the start; it writes its pid file once it listens.
/usr/sbin/sshd -D -f "$ssh/sshd_config" -E "$ssh/sshd.log" </dev/null >/dev/null 2>&1 &
sshd_pid=$!
i=0
until [ -s "$ssh/sshd.pid" ]; do
	i=$((i + 1))
	[ "$i" -le 50 ] || { echo "sshd did not start:" >&2; cat "$ssh/sshd.log" >&2; exit 1; }
	sleep 0.1
done
for spelling in $spellings; do
	make_drive "$work/ssh-drives/$spelling" "$ssh_entries" "$spelling"
done

# No cache of sshfs's or the kernel's outlives a call: every run lists each
# directory from the server and every look-up is a round trip, as on a
# network drive that other machines change between logins; so neither command
# gains from the other's or its own earlier runs, and the order of the runs
# does not matter.
sshfs -F /dev/null -p "$port" -o LogLevel=ERROR \
	-o IdentityFile="$ssh/client_key",UserKnownHostsFile="$ssh/known_hosts",StrictHostKeyChecking=no,BatchMode=yes \
	-o dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0 \
	"root@127.0.0.1:$work/ssh-drives" "$mnt" 2>"$ssh/sshfs.log" || {
	cat "$ssh/sshfs.log" >&2
	exit 1
}

echo "## Over sshfs: $ssh_entries entries per directory, no caches (dir_cache=no, kernel timeouts 0)"
echo
items=
for spelling in $spellings; do
	items="$items ssh-qelstart:$spelling ssh-limit:$spelling ls-f:$spelling"
done
measure "$out/ssh" $items
$report ssh $json_files
echo
for spelling in $spellings; do
	qel "$mnt/$spelling"
	mkdir -p "$out/ssh-qel-$spelling"
	(cd "$mnt/$spelling" && cp --parents qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL "$out/ssh-qel-$spelling")
	"$limit" $limit_sync "$mnt/$spelling"
	$report catalogues "$spelling/sshfs" "$out/ssh-qel-$spelling" "$work/ssh-drives/$spelling"
done
