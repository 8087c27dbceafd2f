#!/bin/bash
# qelstart on NTFS with lookups that ignore case (lowntfs-3g -o ignore_case
# on an image made by mkntfs): it lists every name in lower case, so every
# DOS name is met in a spelling that is not its own and must still be
# listed once. Links can be made; twins cannot.
# Usage: ntfs_test.sh QELSTART
qelstart=${1:?usage: ntfs_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
need_programs mkntfs:ntfs-3g lowntfs-3g:ntfs-3g fusermount:fuse3
begin_test ntfs

truncate -s 16M "$T/ntfs.img" && mkntfs -q -F -f "$T/ntfs.img" >/dev/null 2>&1 || setup_failed "mkntfs failed"
mkdir "$T/drive"
mount_fuse "$T/drive" "$T/lowntfs-3g.log" lowntfs-3g -o ignore_case,no_detach "$T/ntfs.img" "$T/drive"

make_drive "$T/drive" links
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" old

# A second run replaces the catalogues with the changed drive's lists.
change_drive "$T/drive"
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" new
