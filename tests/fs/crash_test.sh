#!/bin/bash
# qelstart and a crash of the machine right after a run, on XFS and on ext4
# mounted noauto_da_alloc (which, like XFS, keeps no file's data for a
# rename that was not flushed), each a loop image: once a run has replaced
# catalogues that were on disk, a shutdown of the filesystem stands for a
# power loss; mounted again, each catalogue must hold its new list, whole
# (the data and the rename both on the disk). Case-sensitive, so twins and
# links are there too.
# Usage: crash_test.sh QELSTART
qelstart=${1:?usage: crash_test.sh QELSTART}
. "$(dirname "$0")/fs_helpers.sh"
need_root
need_loop_devices
need_kernel_filesystem xfs
need_kernel_filesystem ext4
need_programs mkfs.xfs:xfsprogs xfs_io:xfsprogs mkfs.ext4:e2fsprogs losetup:mount
begin_test crash

# Each filesystem: its name, the size of its image (300 MiB is the smallest
# XFS that mkfs.xfs makes; images are sparse), how it is made, how mounted.
filesystems='xfs|300M|mkfs.xfs -q -f|
ext4|64M|mkfs.ext4 -q -F|noauto_da_alloc'

while IFS='|' read -r name size make options; do
	image="$T/$name.img"
	truncate -s "$size" "$image" && $make "$image" >/dev/null || setup_failed "$make failed"
	device=$(losetup -f --show "$image") || setup_failed "no loop device for the $name image"
	undo loop "$device" "$image"
	drive="$T/$name"
	mkdir "$drive"
	mount ${options:+-o "$options"} "$device" "$drive" || setup_failed "cannot mount $device"
	undo mount "$drive"

	make_drive "$drive" twins links
	run_ok "$drive" "$T/state"
	check_catalogues "$drive" old

	# The old catalogues reach the disk; a run on the changed drive replaces them.
	sync -f "$drive"
	change_drive "$drive"
	run_ok "$drive" "$T/state"
	check_catalogues "$drive" new

	# The crash, right after the run: nothing else is written or flushed,
	# the filesystem just stops. A run that has ended has its catalogues on
	# the disk, so a restart finds each one holding its new list, whole.
	xfs_io -x -c shutdown "$drive" || setup_failed "xfs_io shutdown failed on $name"
	umount "$drive" || setup_failed "cannot unmount the shut-down $name"
	mount ${options:+-o "$options"} "$device" "$drive" || setup_failed "cannot mount $device again"
	check_catalogues "$drive" new
done <<<"$filesystems"
