#!/bin/sh
# The programs of the Debian package (make package) carry the hardening
# that dpkg-buildflags gives: hardening-check (devscripts) on the unpacked
# binaries finds PIE, the stack protector, fortified functions, read-only
# relocations and immediate binding. Control flow protection is required
# only where this Debian's dpkg-buildflags gives -fcf-protection (from
# Debian 13 on).
# Usage: hardening_test.sh PACKAGE.deb
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
skip=
case " $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) " in
*" -fcf-protection"*) ;;
*) skip=--nocfprotection ;;
esac
hardening-check $skip "$work/usr/bin/qelstart" "$work/usr/bin/doscmd"
