#!/bin/bash
# qelstart on an SMB share: a Samba smbd of the test's own on a loopback
# port, reached through smbnetfs (FUSE), which looks names up without regard
# to case. The mixed drive (laid out on the server, twins and a dangling link
# included; the share does not show the link) must come out exact. Then,
# with the drive changed and a reader holding a catalogue open throughout a
# run, through the same mount (the share refuses the rename with EBUSY) or
# a second client (EEXIST), the run must still leave every catalogue
# holding its new list and exit with status 0.
# Usage: smb_test.sh QELSTART
qelstart=${1:?usage: smb_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
need_programs smbd:samba smbnetfs:smbnetfs fusermount:fuse3
begin_test smb

mkdir -p "$T/served" "$T/samba"
make_drive "$T/served" twins links

# The server, on a free port (tried again on another when one is taken
# first). In the foreground smbd leads a process group of its own, which it
# ends as a whole when it stops.
for attempt in 1 2 3 4 5; do
	port=$(free_port)
	cat >"$T/smb.conf" <<CONFIG
[global]
server role = standalone server
smb ports = $port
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
[share]
path = $T/served
guest ok = yes
read only = no
force user = root
CONFIG
	start_daemon "$T/smbd.out" smbd --foreground -s "$T/smb.conf"
	smbd=$!
	wait_listening "$smbd" "$port" && break
	stop_process "$smbd" "$daemon_program"
	smbd=
done
[ -n "$smbd" ] || setup_failed "smbd did not listen" "$T/smbd.log"

# Mounts the share through smbnetfs at $T/$1, a client of its own: its
# settings live in a home of its own ($T/$1-home), and smbnetfs ignores its
# file unless only its owner may read it. The drive is then at
# $T/$1/127.0.0.1:PORT/share.
mount_client() {
	local home="$T/$1-home" i
	mkdir -p "$home/.smb" "$T/$1"
	printf '[global]\nsmb ports = %s\nclient min protocol = SMB2\n' "$port" >"$home/.smb/smb.conf"
	printf 'smb_query_browsers false\nauth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$home/.smb/smbnetfs.conf"
	chmod 600 "$home/.smb/smbnetfs.conf"
	mount_fuse "$T/$1" "$T/smbnetfs-$1.log" env HOME="$home" smbnetfs -f "$T/$1"
	for i in $(seq 100); do
		[ -d "$T/$1/127.0.0.1:$port/share/qel/dm" ] && return
		sleep 0.1
	done
	setup_failed "the share is not reachable through smbnetfs at $1" "$T/smbnetfs-$1.log"
}
mount_client mount
drive="$T/mount/127.0.0.1:$port/share"

run_ok "$drive" "$T/state"
check_catalogues "$drive" old

# Starts a reader that holds file $1 open until the end; holder is its pid.
hold_open() {
	local i
	sleep 600 <"$1" &
	holder=$!
	undo pid "$holder" "$(readlink -f "$(command -v sleep)")"
	for i in $(seq 50); do
		[ "$(readlink "/proc/$holder/fd/0")" = "$1" ] && return
		sleep 0.1
	done
	setup_failed "the reader did not open $1"
}

# A reader holds the old catalogue open throughout the next run: through
# the same mount (the share refuses the rename with EBUSY), then through a
# second client, which smbnetfs reports as EEXIST. Either way the run must
# leave every catalogue holding its new list. Where the first run made
# none, the old list is put on the server, so that the run is tried all
# the same.
change_drive "$T/served"
mount_client second
for reader_drive in "$drive" "$T/second/127.0.0.1:$port/share"; do
	tr '\n' , <"$T/old/qel/dm/DOCDIR.UTL" >"$T/served/qel/dm/DOCDIR.UTL"
	cp "$T/served/qel/dm/DOCDIR.UTL" "$T/before"
	hold_open "$reader_drive/qel/dm/DOCDIR.UTL"
	run_ok "$drive" "$T/state"
	cmp -s "$T/served/qel/dm/DOCDIR.UTL" "$T/before" &&
		fail "qel/dm/DOCDIR.UTL on smb was left as it was while a reader held it through ${reader_drive#"$T/"}"
	check_catalogues "$drive" new
	stop_process "$holder" "$(readlink -f "$(command -v sleep)")"
	check_catalogues "$T/served" new
done
