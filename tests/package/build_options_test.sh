#!/bin/sh
# DEB_BUILD_OPTIONS as Debian defines them, in one build from a clean clone
# of SOURCE_DIR's committed tree: nocheck runs no test, nostrip leaves the
# programs their symbols and makes no -dbgsym package, noopt compiles with
# -O0, parallel=2 builds with two jobs.
# Usage: build_options_test.sh SOURCE_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

git clone -q "$1" "$work/tree" || fail "cannot clone $1"
(cd "$work/tree" && DEB_BUILD_OPTIONS="nocheck nostrip noopt parallel=2" DEB_BUILD_PROFILES=nocheck \
	dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
	cat "$work/build.log" >&2
	fail "dpkg-buildpackage failed"
}
! grep -q 'ctest' "$work/build.log" || fail "nocheck: the tests ran"
! ls "$work"/qelstart-dbgsym_*.deb >/dev/null 2>&1 || fail "nostrip: a -dbgsym package was built"
dpkg-deb -x "$work"/qelstart_*.deb "$work/root"
for program in qelstart doscmd; do
	readelf -S "$work/root/usr/bin/$program" | grep -q '\.debug_info' ||
		fail "nostrip: $program was stripped"
done
grep -q -- '-O0' "$work/build.log" || fail "noopt: no -O0 in the compiler's flags"
! grep -q -- ' -O2 ' "$work/build.log" || fail "noopt: -O2 still in the compiler's flags"
grep -q -- 'make -j2' "$work/build.log" || fail "parallel=2: the build did not run two jobs"
echo "DEB_BUILD_OPTIONS nocheck, nostrip, noopt and parallel=2 honoured"
