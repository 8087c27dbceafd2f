#!/bin/bash
# qelstart on an SMB share: a Samba smbd of the test's own on a loopback
# port, reached through smbnetfs (FUSE), which looks names up without regard
# to case. The mixed drive (laid out on the server, twins and a dangling link
# included; the share does not show the link) must come out exact. Then,
# with the drive changed and a reader holding a catalogue open throughout a
# run, so that the share refuses to replace it (EBUSY), the run must still
# leave every catalogue holding its new list and exit with status 0.
# Usage: smb_test.sh QELSTART
qelstart=${1:?usage: smb_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
need_programs smbd:samba smbnetfs:smbnetfs fusermount:fuse3
begin_test smb

mkdir -p "$T/served" "$T/samba" "$T/home/.smb" "$T/mount"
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

# The client's settings live in a home of its own; smbnetfs ignores its file
# unless only its owner may read it.
printf '[global]\nsmb ports = %s\nclient min protocol = SMB2\n' "$port" >"$T/home/.smb/smb.conf"
printf 'smb_query_browsers false\nauth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$T/home/.smb/smbnetfs.conf"
chmod 600 "$T/home/.smb/smbnetfs.conf"
mount_fuse "$T/mount" "$T/smbnetfs.log" env HOME="$T/home" smbnetfs -f "$T/mount"
drive="$T/mount/127.0.0.1:$port/share"
for i in $(seq 100); do
	[ -d "$drive/qel/dm" ] && break
	sleep 0.1
done
[ -d "$drive/qel/dm" ] || setup_failed "the share is not reachable through smbnetfs" "$T/smbnetfs.log"

run_ok "$drive" "$T/state"
check_catalogues "$drive" old

# A reader holds the old catalogue open throughout the next run. Where the
# first run made none, the old list is put on the server, so that this run
# is tried all the same.
change_drive "$T/served"
[ -f "$T/served/qel/dm/DOCDIR.UTL" ] || tr '\n' , <"$T/old/qel/dm/DOCDIR.UTL" >"$T/served/qel/dm/DOCDIR.UTL"
cp "$drive/qel/dm/DOCDIR.UTL" "$T/before"
sleep 600 <"$drive/qel/dm/DOCDIR.UTL" &
holder=$!
undo pid "$holder" "$(readlink -f "$(command -v sleep)")"
for i in $(seq 50); do
	[ "$(readlink "/proc/$holder/fd/0")" = "$drive/qel/dm/DOCDIR.UTL" ] && break
	sleep 0.1
done
[ "$(readlink "/proc/$holder/fd/0")" = "$drive/qel/dm/DOCDIR.UTL" ] || setup_failed "the reader did not open the catalogue"
run_ok "$drive" "$T/state"
cmp -s "$drive/qel/dm/DOCDIR.UTL" "$T/before" &&
	fail "qel/dm/DOCDIR.UTL on smb was left as it was while a reader held it"
check_catalogues "$drive" new
stop_process "$holder" "$(readlink -f "$(command -v sleep)")"
check_catalogues "$T/served" new
