#!/bin/sh
# Installs Debian packages with apt-get, as root, without starting or
# enabling a service any of them brings: a test's SSH or SMB server must not
# be left listening, nor start at the next boot. While apt-get runs, a
# policy-rc.d that answers 101 (action forbidden) keeps invoke-rc.d and
# deb-systemd-invoke from starting anything; the policy-rc.d that was there
# before, or none, is put back on every way out. The maintainer scripts
# still enable what they install, so each link that the install added to
# an init system's directories is taken back as an administrator disables
# a service, in a way that later upgrades of the package respect:
#   systemd  /etc/systemd/system/*: the link is removed (deb-systemd-helper
#            still records it, so an upgrade finds the unit disabled);
#   sysv-rc  /etc/rc?.d/S??name: `update-rc.d name disable`;
#   runit    /etc/runit/runsvdir/default/name: renamed .name.
# Links that were there before are left as they were. Exits with apt-get's
# status. Usage: install-without-services.sh PACKAGE...
set -eu
policy=/usr/sbin/policy-rc.d
runit=/etc/runit/runsvdir/default
work=$(mktemp -d)
saved=

# One install at a time changes policy-rc.d, so that none takes another's
# for the one to put back.
lock=/run/lock/qelstart-install-without-services.lock
[ -d /run/lock ] || lock=/tmp/qelstart-install-without-services.lock
exec 9>"$lock"
flock 9

put_back() {
	if [ -n "$saved" ]; then
		mv -f "$saved" "$policy"
	else
		rm -f "$policy"
	fi
	rm -rf "$work"
}
init_links() {
	find /etc/systemd/system /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d \
		/etc/rc5.d /etc/rc6.d /etc/rcS.d "$runit" -type l 2>/dev/null | LC_ALL=C sort || true
}

init_links >"$work/before"
if [ -e "$policy" ] || [ -L "$policy" ]; then
	saved="$work/policy-rc.d"
	cp -a "$policy" "$saved"
fi
trap put_back EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
printf '#!/bin/sh\n# No service starts while the packages of qelstart'"'"'s tests install.\nexit 101\n' >"$policy.new"
chmod 755 "$policy.new"
mv -f "$policy.new" "$policy"

status=0
# The lock is not passed on: a process the install leaves running would hold it.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
	-o DPkg::Lock::Timeout=300 "$@" 9>&- || status=$?

init_links >"$work/after"
LC_ALL=C comm -13 "$work/before" "$work/after" | while read -r link; do
	name=${link##*/}
	case $link in
	/etc/systemd/system/*)
		rm -f "$link"
		[ -d /run/systemd/system ] && systemctl daemon-reload 2>/dev/null || true
		;;
	/etc/rc?.d/S[0-9][0-9]*)
		update-rc.d "${name#S[0-9][0-9]}" disable >/dev/null 2>&1 || rm -f "$link"
		;;
	"$runit"/[!.]*)
		mv -f "$link" "$runit/.$name"
		;;
	esac
done
exit $status
