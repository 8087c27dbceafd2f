#!/bin/bash
# Many names in one data directory, on filesystems that ignore case and
# number files by their path (so that another spelling of a name finds the
# same file under another inode number): 45,000 names in capitals, listed
# first, then 10,000 in lower case that have no twin. The catalogue must
# hold every one of the 55,000, once; a search that took a lower-case name
# for a twin of a capital one it had listed would drop it.
#   fat: a FAT16 image (mkfs.vfat, the directories by mmd, the names written
#        in by fat_add_names.py in that order: 65,000 of a FAT directory's
#        65,536 entries, a long name taking two) through fusefat.
#   smb: a Samba share of a tmpfs, which lists the newest entry first (the
#        lower-case names are made first), through smbnetfs, once with
#        "case sensitive = no" and once with "auto".
# Usage: many_names_test.sh fat|smb QELSTART
filesystem=${1:?usage: many_names_test.sh fat|smb QELSTART}
qelstart=${2:?usage: many_names_test.sh fat|smb QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
case $filesystem in
fat) need_programs mkfs.vfat:dosfstools mmd:mtools python3:python3 fusefat:fusefat fusermount:fuse3 ;;
smb) need_programs smbd:samba smbnetfs:smbnetfs fusermount:fuse3 ;;
*) echo "many_names_test.sh: no filesystem $filesystem" && exit 2 ;;
esac
begin_test "many_names_$filesystem"

capitals=45000
lower=10000
awk -v n="$capitals" 'BEGIN { for (i = 0; i < n; i++) printf "C%07d.DOC\n", i }' >"$T/capitals"
awk -v n="$lower" 'BEGIN { for (i = 0; i < n; i++) printf "l%07d.doc\n", i }' >"$T/lower"
mkdir -p "$T/old/qel/dm" "$T/old/qel/mail" "$T/old/qel/idx"
cat "$T/capitals" "$T/lower" | tr a-z A-Z >"$T/old/qel/dm/DOCDIR.UTL"
: >"$T/old/qel/mail/MALDIR.UTL"
: >"$T/old/qel/idx/IDXDIR.UTL"

# Runs qelstart on the drive at $1 and checks that each catalogue holds its
# list, saying (where one does not) how many names are missing, listed
# twice or not wanted, and the first few missing; then that nothing is left
# behind.
check_many_names() {
	local drive=$1 catalogue missing
	run_ok "$drive" "$T/state"
	for catalogue in $catalogues; do
		catalogue_holds "$drive/$catalogue" "$T/old/$catalogue" && continue
		[ -f "$drive/$catalogue" ] || { fail "${drive#"$T/"}/$catalogue is missing"; continue; }
		missing=$(LC_ALL=C comm -13 <(LC_ALL=C sort -u "$T/got") "$T/want")
		fail "${drive#"$T/"}/$catalogue: of $(wc -l <"$T/want") names, $(grep -c . <<<"$missing") missing ($(head -3 <<<"$missing" | tr '\n' ' ')...), $(LC_ALL=C uniq -d "$T/got" | wc -l) twice, $(LC_ALL=C comm -23 <(LC_ALL=C sort -u "$T/got") "$T/want" | wc -l) not wanted"
	done
	check_no_leftovers "$drive"
}

case $filesystem in
fat)
	truncate -s 64M "$T/fat.img" && mkfs.vfat -F 16 "$T/fat.img" >/dev/null || setup_failed "mkfs.vfat failed"
	MTOOLS_SKIP_CHECK=1 mmd -i "$T/fat.img" ::/qel ::/qel/dm ::/qel/mail ::/qel/idx || setup_failed "mmd failed"
	cat "$T/capitals" "$T/lower" | python3 "$(dirname "$0")/fat_add_names.py" "$T/fat.img" QEL/DM ||
		setup_failed "the names could not be written into the image"
	mkdir "$T/drive"
	mount_fuse "$T/drive" "$T/fusefat.log" fusefat -f -o rw+ "$T/fat.img" "$T/drive"
	check_many_names "$T/drive"
	;;
smb)
	mkdir "$T/served"
	mount -t tmpfs -o size=64m,nr_inodes=100000 tmpfs "$T/served" || setup_failed "cannot mount a tmpfs"
	undo mount "$T/served"
	mkdir -p "$T/served/qel/dm" "$T/served/qel/mail" "$T/served/qel/idx"
	(cd "$T/served/qel/dm" && xargs touch <"$T/lower" && xargs touch <"$T/capitals") ||
		setup_failed "cannot make the names"
	start_samba "$T/served" "no:case sensitive = no" "auto:case sensitive = auto"
	mount_smbnetfs "$T/mount" "$samba_port" no
	for share in no auto; do
		rm -f "$T/served/qel/dm/DOCDIR.UTL" "$T/served/qel/mail/MALDIR.UTL" "$T/served/qel/idx/IDXDIR.UTL"
		check_many_names "$T/mount/127.0.0.1:$samba_port/$share"
	done
	;;
esac
