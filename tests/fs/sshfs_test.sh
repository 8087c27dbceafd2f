#!/bin/bash
# qelstart over sshfs, to an sshd of the test's own on a loopback port: one
# directory mounted twice stands for two login hosts sharing a drive. The
# mixed drive must come out exact; then, with the drive changed, a run on
# each mount at once, round after round, while a reader reads a catalogue
# over and over: the reader only ever sees a whole list, the old one or the
# new one, and the catalogues end exact. Case-sensitive, with twins and links.
# Last, runs killed outright at close (the fault shim holds each in its
# first write to the drive) leave their aside files, and later runs remove
# those that no run can still be writing.
# Usage: sshfs_test.sh QELSTART FAULT_SHIM
qelstart=${1:?usage: sshfs_test.sh QELSTART FAULT_SHIM}
fault_shim=$(readlink -f "${2:?usage: sshfs_test.sh QELSTART FAULT_SHIM}")
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
need_programs sshd:openssh-server ssh-keygen:openssh-client ssh:openssh-client sshfs:sshfs fusermount:fuse3
begin_test sshfs

# sshd wants its privilege separation directory, which its service makes.
mkdir -p -m 0755 /run/sshd
ssh-keygen -q -N '' -t ed25519 -f "$T/host_key" && ssh-keygen -q -N '' -t ed25519 -f "$T/user_key" ||
	setup_failed "ssh-keygen failed"
cp "$T/user_key.pub" "$T/authorized_keys"

# The server, on a free port (tried again on another when one is taken first).
for attempt in 1 2 3 4 5; do
	port=$(free_port)
	cat >"$T/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $T/host_key
PidFile $T/sshd.pid
AuthorizedKeysFile $T/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
CONFIG
	start_daemon "$T/sshd.log" /usr/sbin/sshd -D -f "$T/sshd_config" -E "$T/sshd.log"
	sshd=$!
	wait_listening "$sshd" "$port" && break
	stop_process "$sshd" "$daemon_program"
	sshd=
done
[ -n "$sshd" ] || setup_failed "sshd did not listen" "$T/sshd.log"
echo "[127.0.0.1]:$port $(cat "$T/host_key.pub")" >"$T/known_hosts"

# The drive is laid out on the server before either host mounts it.
make_drive "$T/served" twins links
for host in host1 host2; do
	mkdir "$T/$host"
	mount_fuse "$T/$host" "$T/sshfs-$host.log" sshfs -f -F /dev/null -p "$port" \
		-o "IdentityFile=$T/user_key,UserKnownHostsFile=$T/known_hosts,StrictHostKeyChecking=yes,BatchMode=yes" \
		"root@127.0.0.1:$T/served" "$T/$host"
done

run_ok "$T/host1" "$T/state1"
check_catalogues "$T/host1" old

# Changed through host1 (so its cache knows), then both hosts run at once.
# A mount keeps a file's size for a moment: a reader on one host may see the
# other host's new catalogue cut to, or padded with zeros to, the size the
# old one had. That is the mount's doing, not the program's, so the list the
# reader reads keeps its length from the old list to the new.
change_drive "$T/host1"
[ "$(tr '\n' , <"$T/old/qel/dm/DOCDIR.UTL" | wc -c)" -eq "$(tr '\n' , <"$T/new/qel/dm/DOCDIR.UTL" | wc -c)" ] ||
	setup_failed "the change to the drive alters the length of DOCDIR.UTL's list"
start_reader "$T/host1/qel/dm/DOCDIR.UTL" "$T/reader"
for round in 1 2 3 4 5; do
	run_qelstart "$T/host1" "$T/state1" &
	first=$!
	run_qelstart "$T/host2" "$T/state2" &
	second=$!
	wait "$first" || fail "round $round: qelstart on host1 exited with status $?"
	wait "$second" || fail "round $round: qelstart on host2 exited with status $?"
done
sleep 0.2
check_reader "$T/reader" qel/dm/DOCDIR.UTL old new
check_catalogues "$T/host1" new
check_catalogues "$T/host2" new
check_catalogues "$T/served" new

# Starts qelstart on the drive at $1 as run_qelstart does, held by the fault
# shim in its first write to the drive, and kills it outright there.
kill_at_close() {
	local pid i
	rm -f "$T/held"
	(cd "$T" && exec env --default-signal -i PATH=/usr/bin:/bin HOME="$2" XDG_STATE_HOME="$2" DOS_ROOT="$1" \
		LD_PRELOAD="$fault_shim" ASAN_OPTIONS=verify_asan_link_order=0 \
		QEL_FAULT_FILE=/qel/dm/ QEL_FAULT_HOLD="$T/never" QEL_FAULT_HELD="$T/held" \
		"$qelstart" </dev/null >"$2/output" 2>&1) &
	pid=$!
	for i in $(seq 100); do
		[ -e "$T/held" ] && break
		sleep 0.05
	done
	[ -e "$T/held" ] || setup_failed "the held run never wrote to the drive" "$2/output"
	kill -KILL "$pid"
	wait "$pid" 2>/dev/null
}

# The aside files of DOCDIR.UTL on the server, one a line.
aside_files() {
	ls -A "$T/served/qel/dm" | grep '^\.DOCDIR\.UTL\.' | LC_ALL=C sort
}

# Makes aside file $1 (in qel/dm) twenty minutes old through host2, so
# that host2's cache knows.
make_old() {
	touch -d '-20 minutes' "$T/host2/qel/dm/$1" || setup_failed "cannot make $1 old"
}

for i in 1 2 3; do
	kill_at_close "$T/host1" "$T/state1"
done
left=$(aside_files)
[ "$(echo "$left" | grep -c .)" -eq 3 ] || fail "three runs killed at close left: $(echo $left)"
# The newest is old enough, the two below it are not: only it goes.
make_old "$(echo "$left" | sed -n 3p)"
run_ok "$T/host2" "$T/state2"
[ "$(aside_files)" = "$(echo "$left" | sed -n 1,2p)" ] ||
	fail "of $(echo $left), a run left $(aside_files | tr '\n' ' ')(only the last is old enough to go)"
# Then all are: all go, and the catalogues are whole.
for name in $(aside_files); do
	make_old "$name"
done
run_ok "$T/host2" "$T/state2"
check_catalogues "$T/served" new
