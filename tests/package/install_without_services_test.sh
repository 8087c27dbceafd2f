#!/bin/sh
# .ci/install-without-services.sh, on a stand-in server package that brings
# a service for systemd, sysv-rc and runit and whose postinst enables and
# starts it as debhelper's scripts do: installed through it, the service
# has not started, no new link enables it, and policy-rc.d is as it was;
# installed again as an upgrade would (plain dpkg -i), it stays disabled.
# The package is purged on every way out. Needs root (skips with 77).
# Usage: install_without_services_test.sh
set -eu
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to install a package"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
name=qelstart-test-service
# One run of this test at a time on a machine: each installs and purges the
# same package.
exec 8>/run/lock/qelstart-install-without-services-test.lock
flock 8
work=$(mktemp -d)
marker="$work/started"
cleanup() {
	dpkg --purge "$name" >/dev/null 2>&1 || true
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/package"
mkdir -p "$root/DEBIAN" "$root/lib/systemd/system" "$root/etc/init.d" "$root/etc/sv/$name"
cat >"$root/DEBIAN/control" <<END
Package: $name
Version: 1
Architecture: all
Maintainer: qelstart tests <root@localhost>
Description: stand-in server for the test of install-without-services.sh
 Starting it only writes a file.
END
cat >"$root/lib/systemd/system/$name.service" <<END
[Unit]
Description=stand-in server
[Service]
ExecStart=/bin/touch $marker
[Install]
WantedBy=multi-user.target
END
cat >"$root/etc/init.d/$name" <<END
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:
# Required-Stop:
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: stand-in server
### END INIT INFO
[ "\$1" = start ] && touch $marker
exit 0
END
printf '#!/bin/sh\ntouch %s\nexec sleep 1000000\n' "$marker" >"$root/etc/sv/$name/run"
# As debhelper's postinst: enable the unit (deb-systemd-helper), the init
# script (update-rc.d) and the runit service, then start it.
cat >"$root/DEBIAN/postinst" <<END
#!/bin/sh
set -e
if deb-systemd-helper --quiet was-enabled $name.service; then
	deb-systemd-helper enable $name.service >/dev/null || true
else
	deb-systemd-helper update-state $name.service >/dev/null || true
fi
update-rc.d $name defaults >/dev/null
if [ ! -h /etc/runit/runsvdir/default/.$name ] && [ ! -h /etc/runit/runsvdir/default/$name ]; then
	mkdir -p /etc/runit/runsvdir/default
	ln -s /etc/sv/$name /etc/runit/runsvdir/default/$name
fi
invoke-rc.d $name start || true
END
cat >"$root/DEBIAN/postrm" <<END
#!/bin/sh
set -e
if [ "\$1" = purge ]; then
	deb-systemd-helper purge $name.service >/dev/null || true
	update-rc.d $name remove >/dev/null
	rm -f /etc/runit/runsvdir/default/$name /etc/runit/runsvdir/default/.$name
fi
END
chmod 755 "$root/DEBIAN/postinst" "$root/DEBIAN/postrm" "$root/etc/init.d/$name" "$root/etc/sv/$name/run"
dpkg-deb --root-owner-group -b "$root" "$work/$name.deb" >/dev/null

policy=/usr/sbin/policy-rc.d
policy_before=$(cat "$policy" 2>/dev/null || echo none)
enabled() {
	find /etc/systemd/system -name "$name.service" -type l 2>/dev/null
	ls /etc/rc?.d/S[0-9][0-9]"$name" 2>/dev/null || true
	[ ! -h "/etc/runit/runsvdir/default/$name" ] || echo "/etc/runit/runsvdir/default/$name"
}
sh "$here/../../.ci/install-without-services.sh" "$work/$name.deb" >"$work/install.log" 2>&1 || {
	cat "$work/install.log" >&2
	fail "install-without-services.sh failed"
}
dpkg-query -W -f='${Status}' "$name" | grep -q 'install ok installed' || fail "the package is not installed"
[ ! -e "$marker" ] || fail "the service was started"
[ -z "$(enabled)" ] || fail "the service was enabled: $(enabled)"
[ "$(cat "$policy" 2>/dev/null || echo none)" = "$policy_before" ] || fail "policy-rc.d is not as it was"

# An upgrade keeps it disabled (policy-rc.d governs starting only, so the
# machine's own is left in place for it).
dpkg -i "$work/$name.deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; fail "dpkg -i failed"; }
[ -z "$(enabled)" ] || fail "the upgrade enabled the service again: $(enabled)"
echo "$name installed without starting or enabling its service, and kept so by an upgrade"
