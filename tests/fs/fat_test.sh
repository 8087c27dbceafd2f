#!/bin/bash
# qelstart on FAT, through FUSE (fusefat on an image made by mkfs.vfat):
# lookups ignore case and listings keep each name as stored, so each DOS name
# must be listed once whatever its spelling. No twins, no links on FAT.
# Usage: fat_test.sh QELSTART
qelstart=${1:?usage: fat_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_fuse
need_programs mkfs.vfat:dosfstools fusefat:fusefat fusermount:fuse3
begin_test fat

truncate -s 16M "$T/fat.img" && mkfs.vfat "$T/fat.img" >/dev/null || setup_failed "mkfs.vfat failed"
mkdir "$T/drive"
mount_fuse "$T/drive" "$T/fusefat.log" fusefat -f -o rw+ "$T/fat.img" "$T/drive"

make_drive "$T/drive"
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" old

# A second run replaces the catalogues with the changed drive's lists.
change_drive "$T/drive"
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" new
