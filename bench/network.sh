#!/bin/sh
# Times qelstart against `ls -f` of the same three data directories on
# network drives, where every request is a round trip to a server: sshfs
# with its caches off (dir_cache=no and the kernel's timeouts 0, so every
# run lists each directory from the server), sshfs as mounted by default,
# and smbnetfs to a Samba server. The drives hold ENTRIES entries a
# directory (20,000 and 2,000 unless given), half of them matching, in
# capitals. The limit (bench/limit.c) is timed beside them. Then counts the
# SFTP requests one run of each sends (sshfs's own debug log), so that what
# qelstart asks beyond `ls -f` can be read off. Prints Markdown tables.
# Usage: bench/network.sh [build-dir] [entries...]
#   BENCH_ROUNDS, BENCH_RUNS: hyperfine rounds and measured runs of each
#   command per round (6, 5) on the mounts without caches; the default
#   sshfs mount, where a run takes seconds, gets 3 rounds of 3.
# Needs root and /dev/fuse. The servers are the script's own, on free
# loopback ports; at the end, or when it fails or is interrupted, it
# unmounts and stops them by their pids.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ $# -gt 0 ] && shift
sizes=${*:-20000 2000}
rounds=${BENCH_ROUNDS:-6}
runs=${BENCH_RUNS:-5}
work="$build/bench/network"
qelstart="$build/bin/qelstart"
limit="$work/limit"
report="python3 $top/bench/report.py"
ls=$(command -v ls)

sh "$top/.ci/need-packages.sh" bench
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
	echo "bench/network.sh needs root and /dev/fuse" >&2
	exit 1
fi
mkdir -p "$work/drives"
out="$work/out"
rm -rf "$out" "$work/run"
mkdir -p "$out" "$work/run"
cc -O2 -o "$limit" "$top/bench/limit.c"
for size in $sizes; do
	drive="$work/drives/capitals-$size"
	[ -f "$drive/.layout" ] && continue
	rm -rf "$drive"
	python3 "$top/bench/make_drive.py" "$drive" "$size" capitals
	touch "$drive/.layout"
done

free_port() {
	python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
pids=
mounts=
cleanup() {
	for mount in $mounts; do
		mountpoint -q "$mount" 2>/dev/null && { fusermount -u "$mount" || fusermount -u -z "$mount" || true; }
	done
	for pid in $pids; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
run="$work/run"

# sshd in the foreground, as this script's child.
mkdir -p /run/sshd
ssh-keygen -q -N '' -t ed25519 -f "$run/host_key"
ssh-keygen -q -N '' -t ed25519 -f "$run/client_key"
cp "$run/client_key.pub" "$run/authorized_keys"
ssh_port=$(free_port)
cat >"$run/sshd_config" <<EOF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $run/host_key
PidFile $run/sshd.pid
AuthorizedKeysFile $run/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -f "$run/sshd_config" -E "$run/sshd.log" </dev/null >/dev/null 2>&1 &
pids="$pids $!"

# smbd in the foreground, sharing the drives.
smb_port=$(free_port)
mkdir -p "$run/samba/ncalrpc"
cat >"$run/smb.conf" <<EOF
[global]
server role = standalone server
smb ports = $smb_port
interfaces = lo
bind interfaces only = yes
private dir = $run/samba
lock directory = $run/samba
state directory = $run/samba
cache directory = $run/samba
pid directory = $run/samba
ncalrpc dir = $run/samba/ncalrpc
log file = $run/smbd.log
map to guest = bad user
guest account = root
disable netbios = yes
load printers = no
server min protocol = SMB2
[drives]
path = $work/drives
guest ok = yes
read only = no
force user = root
EOF
smbd --foreground -s "$run/smb.conf" </dev/null >/dev/null 2>&1 &
pids="$pids $!"
mkdir -p "$run/smb-home/.smb"
printf '[global]\nsmb ports = %s\nclient min protocol = SMB2\n' "$smb_port" >"$run/smb-home/.smb/smb.conf"
printf 'smb_query_browsers false\nauth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$run/smb-home/.smb/smbnetfs.conf"
chmod 600 "$run/smb-home/.smb/smbnetfs.conf"

i=0
until [ -s "$run/sshd.pid" ]; do
	i=$((i + 1))
	[ "$i" -le 50 ] || { echo "sshd did not start:" >&2; cat "$run/sshd.log" >&2; exit 1; }
	sleep 0.1
done

# Mounts the drives over sshfs at $1 with the options after it.
mount_sshfs() {
	at=$1
	shift
	mkdir -p "$at"
	sshfs -F /dev/null -p "$ssh_port" -o LogLevel=ERROR \
		-o IdentityFile="$run/client_key",UserKnownHostsFile="$run/known_hosts",StrictHostKeyChecking=no,BatchMode=yes \
		"$@" "root@127.0.0.1:$work/drives" "$at"
	mounts="$mounts $at"
}
mount_sshfs "$run/ssh-nocache" -o dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0
mount_sshfs "$run/ssh-default"
mkdir -p "$run/smb"
HOME="$run/smb-home" smbnetfs -f "$run/smb" </dev/null >"$run/smbnetfs.log" 2>&1 &
pids="$pids $!"
mounts="$mounts $run/smb"
i=0
until [ -d "$run/smb/127.0.0.1:$smb_port/drives/capitals-${sizes%% *}/qel/dm" ]; do
	i=$((i + 1))
	[ "$i" -le 100 ] || { echo "the share is not reachable through smbnetfs" >&2; exit 1; }
	sleep 0.1
done

# Where drive $2 is reached through mount kind $1.
drive_path() {
	case $1 in
	ssh-nocache) echo "$run/ssh-nocache/capitals-$2" ;;
	ssh-default) echo "$run/ssh-default/capitals-$2" ;;
	smb) echo "$run/smb/127.0.0.1:$smb_port/drives/capitals-$2" ;;
	esac
}

# The command of "qelstart MOUNT SIZE", "limit MOUNT SIZE" or "ls-f MOUNT SIZE".
command_of() {
	set -- $1
	root=$(drive_path "$2" "$3")
	case $1 in
	qelstart) echo "env -i XDG_STATE_HOME=$work/state DOS_ROOT=$root $qelstart" ;;
	limit) echo "env -i $limit $root" ;;
	ls-f) echo "env -i $ls -f $root/qel/dm $root/qel/mail $root/qel/idx" ;;
	esac
}

. "$top/bench/rounds.sh"

echo "# qelstart on network drives against ls -f"
echo
echo "Machine: $(uname -srm), $(nproc) processors; $(date -u +%Y-%m-%d)"
echo "qelstart: $(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo '?')"
echo "$(sshfs --version 2>&1 | grep -i '^sshfs'), Samba $(smbd --version 2>&1 | sed 's/^Version //'), smbnetfs $(dpkg-query -W -f='${Version}' smbnetfs 2>/dev/null)"
echo

for mount in ssh-nocache smb ssh-default; do
	items=
	for size in $sizes; do
		items="$items qelstart:$mount:$size limit:$mount:$size ls-f:$mount:$size"
	done
	if [ "$mount" = ssh-default ]; then
		measure_rounds 3 3 1 "$out/$mount" $items
	else
		measure_rounds "$rounds" "$runs" 1 "$out/$mount" $items
	fi
	echo "## $mount"
	echo
	$report network $json_files
	echo
done

# The catalogues over each mount are checked against the drive itself.
for mount in ssh-nocache smb; do
	for size in $sizes; do
		env -i XDG_STATE_HOME="$work/state" DOS_ROOT="$(drive_path $mount $size)" "$qelstart" </dev/null >/dev/null
		$report catalogue-names "$mount $size" "$work/drives/capitals-$size"
	done
done
echo

# The SFTP requests of one run of each, on a mount of its own with every
# cache off that logs them.
mkdir -p "$run/ssh-debug"
sshfs -f -F /dev/null -p "$ssh_port" -o LogLevel=ERROR \
	-o IdentityFile="$run/client_key",UserKnownHostsFile="$run/known_hosts",StrictHostKeyChecking=no,BatchMode=yes \
	-o dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0,sshfs_debug \
	"root@127.0.0.1:$work/drives" "$run/ssh-debug" 2>"$run/sftp.log" &
pids="$pids $!"
mounts="$mounts $run/ssh-debug"
i=0
until mountpoint -q "$run/ssh-debug"; do
	i=$((i + 1))
	[ "$i" -le 100 ] || { echo "the debug mount did not come up" >&2; exit 1; }
	sleep 0.1
done
size=${sizes##* }
root="$run/ssh-debug/capitals-$size"
for what in qelstart limit ls-f; do
	: >"$run/sftp.log"
	sleep 0.5
	case $what in
	qelstart) env -i XDG_STATE_HOME="$work/state" DOS_ROOT="$root" "$qelstart" </dev/null >/dev/null ;;
	limit) env -i "$limit" "$root" ;;
	ls-f) env -i "$ls" -f "$root/qel/dm" "$root/qel/mail" "$root/qel/idx" >/dev/null ;;
	esac
	sleep 0.5
	cp "$run/sftp.log" "$out/sftp-$what.log"
done
echo "## SFTP requests of one run, $size entries a directory"
echo
$report sftp "$out/sftp-qelstart.log" "$out/sftp-limit.log" "$out/sftp-ls-f.log"
