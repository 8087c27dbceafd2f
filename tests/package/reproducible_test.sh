#!/bin/sh
# The Debian packages build from a clean clone and are reproducible: two
# clones of SOURCE_DIR's committed tree at two different paths, one built
# under umask 022 and one under 077, each with dpkg-buildpackage -us -uc -b
# (no tests) and SOURCE_DATE_EPOCH unset, so that dh takes it from
# debian/changelog, give .deb files equal byte for byte. The first clone
# also builds the source package (dpkg-buildpackage -us -uc -S), which is
# copied to OUT when given, for lintian.
# Usage: reproducible_test.sh SOURCE_DIR [OUT]
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# build SIDE UMASK DPKG_BUILDPACKAGE_ARGUMENTS...: in the clone $work/SIDE/tree.
build() {
	side=$1 mask=$2
	shift 2
	(cd "$work/$side/tree" && umask "$mask" && env -u SOURCE_DATE_EPOCH \
		DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" DEB_BUILD_PROFILES=nocheck \
		dpkg-buildpackage -us -uc "$@") >"$work/$side.log" 2>&1 || {
		cat "$work/$side.log" >&2
		fail "dpkg-buildpackage $* failed in the clone at $work/$side/tree"
	}
}
for side in one two-at-a-longer-path; do
	mkdir "$work/$side"
	git clone -q "$source_dir" "$work/$side/tree" || fail "cannot clone $source_dir"
done
build one 022 -S
build one 022 -b
build two-at-a-longer-path 077 -b

debs=$(cd "$work/one" && ls ./*.deb)
[ -n "$debs" ] || fail "no package built"
for deb in $debs; do
	cmp "$work/one/$deb" "$work/two-at-a-longer-path/$deb" ||
		fail "${deb#./} differs between the two builds"
done
ls "$work/one/"qelstart_*.dsc >/dev/null 2>&1 || fail "no source package built"
if [ $# -ge 2 ]; then
	mkdir -p "$2"
	cp "$work/one/"qelstart_*.dsc "$work/one/"qelstart_*.tar.* "$2/"
fi
echo "reproducible:" $debs
