#!/bin/bash
# qelstart on XFS (a loop image) and a crash right after a run: once a run
# has replaced catalogues that were on disk, a shutdown stands for a power
# loss; mounted again, each catalogue must hold its new list, whole (the
# data and the rename both on the disk). Case-sensitive, so twins and
# links are there too.
# Usage: xfs_test.sh QELSTART
qelstart=${1:?usage: xfs_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_loop_devices
need_kernel_filesystem xfs
need_programs mkfs.xfs:xfsprogs xfs_io:xfsprogs losetup:mount
begin_test xfs

# 300 MiB is the smallest XFS that mkfs.xfs makes; the image is sparse.
truncate -s 300M "$T/xfs.img" && mkfs.xfs -q -f "$T/xfs.img" || setup_failed "mkfs.xfs failed"
device=$(losetup -f --show "$T/xfs.img") || setup_failed "no loop device for the image"
undo loop "$device" "$T/xfs.img"
mkdir "$T/drive"
mount "$device" "$T/drive" || setup_failed "cannot mount $device"
undo mount "$T/drive"

make_drive "$T/drive" twins links
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" old

# The old catalogues reach the disk; a run on the changed drive replaces them.
sync -f "$T/drive"
change_drive "$T/drive"
run_ok "$T/drive" "$T/state"
check_catalogues "$T/drive" new

# The crash, right after the run: nothing else is written or flushed, the
# filesystem just stops. A run that has ended has its catalogues on the
# disk, so a restart finds each one holding its new list, whole.
xfs_io -x -c shutdown "$T/drive" || setup_failed "xfs_io shutdown failed"
umount "$T/drive" || setup_failed "cannot unmount the shut-down filesystem"
mount "$device" "$T/drive" || setup_failed "cannot mount $device again"
check_catalogues "$T/drive" new
