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

mkdir -p "$T/served"
make_drive "$T/served" twins links
start_samba "$T/served" share
port=$samba_port
mount_smbnetfs "$T/mount" "$port" share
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
mount_smbnetfs "$T/second" "$port" share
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
