# Shared set-up of the tests of qelstart on real filesystems
# (tests/fs/*_test.sh, bash): the checks that skip a test the machine cannot
# run, naming what is missing; a temporary directory whose mounts, loop
# devices and servers are undone when the test ends, however it ends; a
# Samba server reached through smbnetfs; the mixed drive; a run of qelstart
# as a login shell would start it; and the checks of its catalogues.
#
# Sourced by each test. Run as `bash fs_helpers.sh guard PID DIR`, it is the
# watcher each test leaves outside its own process tree: once process PID
# is gone it undoes whatever is still listed in DIR/undo and removes DIR, so
# even a test killed outright (a CTest timeout) leaves nothing mounted.

PATH=/usr/sbin:/sbin:/usr/bin:/bin
fs_helpers=$(readlink -f "${BASH_SOURCE[0]}")
[ -z "${qelstart-}" ] || qelstart=$(readlink -f "$qelstart")

# ---------------------------------------------------------------- skips

# Ends the test as skipped (CTest: SKIP_RETURN_CODE 77), saying why.
skip() {
	echo "SKIP: $*"
	exit 77
}

# Skips unless running as root.
need_root() {
	[ "$(id -u)" -eq 0 ] || skip "needs root (running as uid $(id -u))"
}

# Skips unless /dev/fuse is there.
need_fuse() {
	[ -c /dev/fuse ] || skip "needs /dev/fuse"
}

# Skips unless loop devices can be made.
need_loop_devices() {
	[ -c /dev/loop-control ] || skip "needs loop devices (/dev/loop-control)"
}

# Skips unless the kernel can mount filesystem type $1.
need_kernel_filesystem() {
	grep -qw "$1" /proc/filesystems || modprobe -q "$1" 2>/dev/null || true
	grep -qw "$1" /proc/filesystems || skip "needs a kernel that mounts $1"
}

# Skips unless every PROGRAM:PACKAGE given has its program, naming the
# Debian packages of those missing.
need_programs() {
	local pair missing=
	for pair in "$@"; do
		command -v "${pair%%:*}" >/dev/null 2>&1 || missing="${missing:+$missing, }${pair%%:*} (Debian package ${pair#*:})"
	done
	[ -z "$missing" ] || skip "needs $missing"
}

# ---------------------------------------------------------------- set-up and undo

# Starts the test called $1: $T is its own temporary directory, failures
# counts what the checks found, and what is recorded with `undo` is undone
# at the end, in reverse order, by the EXIT trap or, when the test is
# killed, by the watcher.
begin_test() {
	test_name=$1
	failures=0
	interrupted=
	T=$(mktemp -d "${TMPDIR:-/tmp}/qel-$1.XXXXXXXX") || { echo "FAIL: no temporary directory"; exit 1; }
	: >"$T/undo"
	trap end_test EXIT
	trap 'interrupted=SIGINT; exit 130' INT
	trap 'interrupted=SIGTERM; exit 143' TERM
	trap 'interrupted=SIGHUP; exit 129' HUP
	(setsid bash "$fs_helpers" guard $$ "$T" </dev/null >/dev/null 2>&1 &)
	started_at=$(date +%s)
	[ -x "$qelstart" ] || setup_failed "no program at $qelstart"
}

# Records a step for the end, one line of tab-separated words:
# `pid PID PROGRAM`, `fuse MOUNT`, `mount MOUNT`, `loop DEVICE IMAGE`.
undo() {
	local IFS=$'\t'
	printf '%s\n' "$*" >>"$T/undo"
}

# Undoes every step recorded under directory $1, the last first. Each step
# checks that what it undoes is still the test's own, so a step done twice
# (the trap killed part-way, then the watcher) touches nothing else.
undo_all() {
	local kind a b
	[ -f "$1/undo" ] || return 0
	while IFS=$'\t' read -r kind a b; do
		case $kind in
		pid) stop_process "$a" "$b" ;;
		fuse) is_mounted "$a" && { fusermount -u "$a" 2>/dev/null || fusermount -u -z "$a"; } ;;
		mount) is_mounted "$a" && { umount "$a" 2>/dev/null || umount -l "$a"; } ;;
		loop) [ "$(losetup -n -O BACK-FILE "$a" 2>/dev/null)" = "$b" ] && losetup -d "$a" ;;
		esac
	done < <(tac "$1/undo")
	: >"$1/undo"
}

# The EXIT trap: undoes the test's steps, removes its directory (never
# crossing into a mount left behind) and ends with the test's status, a
# failure when anything stays mounted or a check failed.
end_test() {
	local status=$? left
	trap - INT TERM HUP
	undo_all "$T"
	left=$(awk -v t="$T/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo)
	if [ -n "$left" ]; then
		echo "FAIL: still mounted after the test: $left"
		status=1
	fi
	rm -rf --one-file-system "$T"
	if [ "$status" -eq 0 ] && [ "$failures" -gt 0 ]; then
		status=1
	fi
	if [ "$status" -eq 0 ]; then
		echo "$test_name: passed in $(($(date +%s) - started_at)) s"
	elif [ -n "$interrupted" ]; then
		echo "$test_name: interrupted by $interrupted after $(($(date +%s) - started_at)) s"
	else
		echo "$test_name: FAILED ($failures failed checks) after $(($(date +%s) - started_at)) s"
	fi
	exit "$status"
}

# The watcher (see the top): waits for process $1 to end, then undoes what
# directory $2 still lists.
guard() {
	while kill -0 "$1" 2>/dev/null; do
		sleep 1
	done
	[ -d "$2" ] || return 0
	undo_all "$2"
	rm -rf --one-file-system "$2"
}

# Ends process $1 when it still runs program $2: SIGTERM, then SIGKILL after
# five seconds; reaps it when it is this shell's child.
stop_process() {
	local i
	[ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$2" ] || { wait "$1" 2>/dev/null; return 0; }
	kill -TERM "$1" 2>/dev/null
	for i in $(seq 50); do
		is_running "$1" || break
		sleep 0.1
	done
	is_running "$1" && kill -KILL "$1" 2>/dev/null
	wait "$1" 2>/dev/null
	return 0
}

# True while process $1 exists and is not a zombie.
is_running() {
	local state
	state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
	[ -n "$state" ] && [ "$state" != Z ]
}

# True when directory $1 is a mount point.
is_mounted() {
	awk -v m="$1" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# A set-up step failed: says so with the last lines of log $2 (if given)
# and ends the test as failed.
setup_failed() {
	echo "FAIL (set-up): $1"
	[ -n "${2-}" ] && [ -f "$2" ] && tail -n 20 "$2" | sed 's/^/    /'
	exit 1
}

# Starts command $2... in the background, its input /dev/null and its output
# to log $1, recorded to be ended at the end; $! is its pid. The command may
# start with `env NAME=VALUE...`; the program recorded, daemon_program, is
# the one after them.
start_daemon() {
	local log=$1 word
	shift
	daemon_program=
	for word in "$@"; do
		[ "$word" = env ] || [[ $word == *=* ]] || { daemon_program=$(readlink -f "$(command -v "$word")"); break; }
	done
	"$@" </dev/null >>"$log" 2>&1 &
	undo pid $! "$daemon_program"
}

# Mounts through a FUSE program running in the foreground: $1 the mount
# point, $2 its log, then the command. Waits for the mount; records the
# unmount and the program's end.
mount_fuse() {
	local mount=$1 log=$2 pid i
	shift 2
	start_daemon "$log" "$@"
	pid=$!
	for i in $(seq 200); do
		is_mounted "$mount" && break
		is_running "$pid" || setup_failed "${daemon_program##*/} ended without mounting $mount" "$log"
		sleep 0.05
	done
	is_mounted "$mount" || setup_failed "${daemon_program##*/} did not mount $mount in 10 s" "$log"
	undo fuse "$mount"
}

# A TCP port on 127.0.0.1 that nothing listens on, from a range below the
# kernel's ephemeral ports.
free_port() {
	local port
	while :; do
		port=$((20000 + RANDOM % 12000))
		[ -z "$(listening_sockets "$port")" ] && echo "$port" && return
	done
}

# The inodes of the sockets listening on TCP port $1.
listening_sockets() {
	local hex
	hex=$(printf '%04X' "$1")
	awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' \
		/proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Waits up to 10 s for process $1 to listen on TCP port $2 itself; false when
# it ended first or another process holds the port.
wait_listening() {
	local i inode
	for i in $(seq 100); do
		is_running "$1" || return 1
		for inode in $(listening_sockets "$2"); do
			ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
		done
		sleep 0.1
	done
	return 1
}

# ---------------------------------------------------------------- servers

# Starts a Samba server of the test's own on a free loopback port (tried
# again on another when one is taken first), its state under $T/samba,
# serving directory $1 as one share for each further argument: NAME, or
# NAME:SETTING with a line of its own for that share ("case sensitive =
# no"). samba_port is its port. In the foreground smbd leads a process group
# of its own, which it ends as a whole when it stops.
start_samba() {
	local served=$1 share attempt smbd=
	shift
	mkdir -p "$T/samba"
	for attempt in 1 2 3 4 5; do
		samba_port=$(free_port)
		cat >"$T/samba.conf" <<CONFIG
[global]
server role = standalone server
smb ports = $samba_port
interfaces = lo
bind interfaces only = yes
private dir = $T/samba
lock directory = $T/samba
state directory = $T/samba
cache directory = $T/samba
pid directory = $T/samba
ncalrpc dir = $T/samba/ncalrpc
log file = $T/smbd.log
map to guest = bad user
guest account = root
disable netbios = yes
load printers = no
server min protocol = SMB2
CONFIG
		for share in "$@"; do
			printf '[%s]\npath = %s\nguest ok = yes\nread only = no\nforce user = root\n%s\n' \
				"${share%%:*}" "$served" "$([[ $share == *:* ]] && echo "${share#*:}")" >>"$T/samba.conf"
		done
		start_daemon "$T/smbd.out" smbd --foreground -s "$T/samba.conf"
		smbd=$!
		wait_listening "$smbd" "$samba_port" && return
		stop_process "$smbd" "$daemon_program"
	done
	setup_failed "smbd did not listen" "$T/smbd.log"
}

# Mounts the Samba server on port $2 at $1 through smbnetfs, the client's
# settings in a home of its own ($1.home; smbnetfs ignores its file unless
# only its owner may read it), and waits until the share named $3 holds a
# directory qel/. The shares are then at $1/127.0.0.1:PORT/NAME.
mount_smbnetfs() {
	local mount=$1 port=$2 i
	mkdir -p "$mount" "$mount.home/.smb"
	printf '[global]\nsmb ports = %s\nclient min protocol = SMB2\n' "$port" >"$mount.home/.smb/smb.conf"
	printf 'smb_query_browsers false\nauth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$mount.home/.smb/smbnetfs.conf"
	chmod 600 "$mount.home/.smb/smbnetfs.conf"
	mount_fuse "$mount" "$mount.log" env HOME="$mount.home" smbnetfs -f "$mount"
	for i in $(seq 100); do
		[ -d "$mount/127.0.0.1:$port/$3/qel" ] && return
		sleep 0.1
	done
	setup_failed "share $3 is not reachable through smbnetfs" "$mount.log"
}

# ---------------------------------------------------------------- the drive

# The mixed drive, one entry a line: kind (f a regular file, d a directory,
# l a dangling symbolic link), host path, the DOS name its catalogue lists
# (- for none: not a DOS name, not a regular file, a twin listed under
# another spelling, or outside the data directories) and what the
# filesystem must hold for it to be made (twins: names differing only in
# case; links: symbolic links).
drive_entries='f|qel/dm/LETTER.DOC|LETTER.DOC|
f|qel/dm/memo.doc|MEMO.DOC|
f|qel/dm/Report.Doc|REPORT.DOC|
f|qel/dm/TWIN.DOC|TWIN.DOC|
f|qel/dm/twin.doc|-|twins
f|qel/dm/Pair.doc|PAIR.DOC|
f|qel/dm/pAIR.doc|-|twins
f|qel/dm/A-B_C.DOC|A-B_C.DOC|
f|qel/dm/x(1).doc|X(1).DOC|
f|qel/dm/long name.doc|-|
f|qel/dm/a,b.doc|-|
f|qel/dm/verylongname.doc|-|
f|qel/dm/x.y.doc|-|
f|qel/dm/notes.docx|-|
f|qel/dm/NOTES.TXT|-|
d|qel/dm/FOLDER.DOC|-|
l|qel/dm/GONE.DOC|-|links
f|qel/mail/INBOX.MAL|INBOX.MAL|
f|qel/mail/sent.mal|SENT.MAL|
f|qel/mail/Draft.Mal|DRAFT.MAL|
f|qel/mail/OUT.MAL|OUT.MAL|
f|qel/mail/out.mal|-|twins
f|qel/mail/my mail.mal|-|
f|qel/mail/to,from.mal|-|
f|qel/mail/longmailname.mal|-|
f|qel/mail/INBOX.TXT|-|
d|qel/mail/old.mal|-|
l|qel/mail/lost.mal|-|links
f|qel/idx/MAIN.IDX|MAIN.IDX|
f|qel/idx/sub.idx|SUB.IDX|
f|qel/idx/Part.Idx|PART.IDX|
f|qel/idx/Trio.idx|TRIO.IDX|
f|qel/idx/TRIO.IDX|-|twins
f|qel/idx/trio.idx|-|twins
f|qel/idx/#1.idx|#1.IDX|
f|qel/idx/index file.idx|-|
f|qel/idx/toolongname.idx|-|
f|qel/idx/IDX.BAK|-|
f|qel/README.TXT|-|
f|qel/top.doc|-|'

# A later change to the drive, so each catalogue's new list differs from the
# old one: + adds an entry, - removes one; then the entry's fields as above.
# DOCDIR.UTL keeps its length (tests/fs/sshfs_test.sh says why).
drive_changes='+|f|qel/dm/added1.doc|ADDED1.DOC|
-|f|qel/dm/LETTER.DOC|LETTER.DOC|
+|f|qel/mail/Later.Mal|LATER.MAL|
+|f|qel/mail/LATE2.MAL|LATE2.MAL|
-|f|qel/idx/sub.idx|SUB.IDX|'

catalogues='qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL'

# The catalogue path, under the drive, that lists entries of directory $1
# (nothing outside the data directories).
catalogue_for() {
	local catalogue
	for catalogue in $catalogues; do
		[ "${catalogue%/*}" = "$1" ] && echo "$catalogue"
	done
}

# Makes entry kind $1 at path $2.
make_entry() {
	case $1 in
	f) : >"$2" ;;
	d) mkdir "$2" ;;
	l) ln -s nowhere "$2" ;;
	esac
}

# Lays out the mixed drive under $1, with the entries that need any of the
# features after it (twins, links) only when named, and writes the lists the
# catalogues must hold, one name a line, to $T/old/ (qel/dm/DOCDIR.UTL ...).
make_drive() {
	local root=$1 kind path listed needs catalogue
	shift
	mkdir -p "$root/qel/dm" "$root/qel/mail" "$root/qel/idx" || setup_failed "cannot make the data directories under $root"
	for catalogue in $catalogues; do
		mkdir -p "$T/old/${catalogue%/*}"
		: >"$T/old/$catalogue"
	done
	while IFS='|' read -r kind path listed needs; do
		[ -z "$needs" ] || [[ " $* " == *" $needs "* ]] || continue
		make_entry "$kind" "$root/$path" || setup_failed "cannot make $path"
		catalogue=$(catalogue_for "${path%/*}")
		[ "$listed" = - ] || [ -z "$catalogue" ] || echo "$listed" >>"$T/old/$catalogue"
	done <<<"$drive_entries"
}

# Applies the later change to the drive under $1 and writes the lists the
# catalogues must then hold to $T/new/.
change_drive() {
	local root=$1 change kind path listed needs catalogue
	rm -rf "$T/new"
	cp -r "$T/old" "$T/new"
	while IFS='|' read -r change kind path listed needs; do
		catalogue=$(catalogue_for "${path%/*}")
		if [ "$change" = + ]; then
			make_entry "$kind" "$root/$path" || setup_failed "cannot make $path"
			echo "$listed" >>"$T/new/$catalogue"
		else
			rm -r "$root/$path" || setup_failed "cannot remove $path"
			grep -vxF "$listed" "$T/new/$catalogue" >"$T/list"
			mv "$T/list" "$T/new/$catalogue"
		fi
	done <<<"$drive_changes"
}

# ---------------------------------------------------------------- runs

# Runs $qelstart (set by the test) on the drive at $1 as a login shell would
# start it, with state directory $2 (made when missing): default signal
# dispositions, an environment of its own, standard input /dev/null (the
# panel ends at once), no controlling terminal (a session of its own), in the
# test's directory. Its output goes to $2/output; the result is its exit
# status.
run_qelstart() {
	mkdir -p "$2"
	(cd "$T" && env --default-signal -i PATH=/usr/bin:/bin HOME="$2" XDG_STATE_HOME="$2" DOS_ROOT="$1" \
		setsid -w "$qelstart" </dev/null >"$2/output" 2>&1)
}

# Runs qelstart as run_qelstart does and checks that it exits with status 0.
run_ok() {
	local status=0
	run_qelstart "$@" || status=$?
	[ "$status" -eq 0 ] || fail "qelstart on $1 exited with status $status"
}

# ---------------------------------------------------------------- checks

# A check failed: says what, and the test will end as failed.
fail() {
	echo "FAIL ($test_name): $*"
	failures=$((failures + 1))
}

# True when catalogue file $1 lists exactly the names of list $2 (one a
# line), in any order, each once and followed by a comma, with no other byte.
catalogue_holds() {
	[ -f "$1" ] || return 1
	tr ',' '\n' <"$1" | LC_ALL=C sort >"$T/got"
	LC_ALL=C sort "$2" >"$T/want"
	cmp -s "$T/got" "$T/want" && [ "$(wc -c <"$1")" -eq "$(wc -c <"$T/want")" ]
}

# What catalogue file $1 holds against list $2: names missing, names not
# wanted, names listed twice, and its content.
catalogue_difference() {
	local missing extra twice
	[ -f "$1" ] || { echo "no file"; return; }
	tr ',' '\n' <"$1" | LC_ALL=C sort >"$T/got"
	LC_ALL=C sort "$2" >"$T/want"
	missing=$(LC_ALL=C comm -13 <(LC_ALL=C sort -u "$T/got") "$T/want" | tr '\n' ' ')
	extra=$(LC_ALL=C comm -23 <(LC_ALL=C sort -u "$T/got") "$T/want" | tr '\n' ' ')
	twice=$(LC_ALL=C uniq -d "$T/got" | tr '\n' ' ')
	echo "$(wc -c <"$1") bytes '$(cat -v "$1")'${missing:+; missing: $missing}${extra:+; not wanted: $extra}${twice:+; twice: $twice}"
}

# Checks each catalogue of the drive at $1: it must hold one of the sets of
# lists named after it ($T/old, $T/new: "old" or "new"), whole; then that
# no new file is left behind. $2... are those set names.
check_catalogues() {
	local drive=$1 catalogue set ok sets
	shift
	sets="$*"
	for catalogue in $catalogues; do
		ok=
		for set in "$@"; do
			catalogue_holds "$drive/$catalogue" "$T/$set/$catalogue" && ok=1
		done
		[ -n "$ok" ] || fail "${drive#"$T/"}/$catalogue is not the ${sets// / or the } list: $(catalogue_difference "$drive/$catalogue" "$T/${!#}/$catalogue")"
	done
	check_no_leftovers "$drive"
}

# Checks that no new-catalogue file is left in the drive at $1: a dot file
# starting with a catalogue's name, or .~qel-..., in any letter case.
check_no_leftovers() {
	local dir left
	for dir in "$1" "$1/qel" "$1/qel/dm" "$1/qel/mail" "$1/qel/idx"; do
		left=$(ls -A "$dir" | grep -i -E '^\.(DOCDIR\.UTL|MALDIR\.UTL|IDXDIR\.UTL|~qel-)' | tr '\n' ' ')
		[ -z "$left" ] || fail "left behind in ${dir#"$T/"}/: $left"
	done
}

# The reader: reads file $1 over and over until $2/stop exists, keeping each
# content that differs from the one read before as $2/seen.N. At the end
# writes the number of reads to $2/reads, and of those that found no file to
# $2/misses.
read_over_and_over() {
	local file=$1 dir=$2 reads=0 misses=0 seen=0
	rm -f "$dir/previous"
	while [ ! -e "$dir/stop" ]; do
		if cat "$file" >"$dir/current" 2>/dev/null; then
			if ! cmp -s "$dir/current" "$dir/previous" 2>/dev/null; then
				seen=$((seen + 1))
				cp "$dir/current" "$dir/seen.$seen"
				mv "$dir/current" "$dir/previous"
			fi
		else
			misses=$((misses + 1))
		fi
		reads=$((reads + 1))
	done
	echo "$reads" >"$dir/reads"
	echo "$misses" >"$dir/misses"
}

# Starts the reader of file $1 in directory $2 (made here) and waits until
# it has read once; reader_pid is its pid.
start_reader() {
	local i
	mkdir -p "$2"
	read_over_and_over "$1" "$2" &
	reader_pid=$!
	undo pid "$reader_pid" "$(readlink -f "$BASH")"
	for i in $(seq 100); do
		[ -f "$2/seen.1" ] && return
		sleep 0.05
	done
	setup_failed "the reader of $1 read nothing in 5 s"
}

# Stops the reader of directory $1 and checks that every content it saw
# was one of the whole lists of catalogue $2 in the sets named after it.
check_reader() {
	local dir=$1 catalogue=$2 seen set ok sets
	shift 2
	sets="$*"
	touch "$dir/stop"
	wait "$reader_pid"
	[ "$(cat "$dir/misses")" -eq 0 ] || fail "the reader found no $catalogue at $(cat "$dir/misses") of its reads"
	for seen in "$dir"/seen.*; do
		ok=
		for set in "$@"; do
			catalogue_holds "$seen" "$T/$set/$catalogue" && ok=1
		done
		[ -n "$ok" ] || fail "the reader saw $catalogue as neither the ${sets// / nor the } list: $(catalogue_difference "$seen" "$T/${!#}/$catalogue")"
	done
	echo "$test_name: the reader read $catalogue $(cat "$dir/reads") times, $(ls "$dir" | grep -c '^seen\.') different contents"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1-}" = guard ]; then
	guard "$2" "$3"
fi
