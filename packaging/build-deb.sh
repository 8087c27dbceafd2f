#!/bin/sh
# Builds the Debian packages as Debian builds them: the source package made
# from this tree (dpkg-source, which leaves out the build directories),
# unpacked in OUT/package/ and built there by dpkg-buildpackage, so the
# tree itself gains no build files; the binary packages (qelstart and its
# -dbgsym) are then copied to OUT. Further arguments go to dpkg-buildpackage;
# DEB_BUILD_OPTIONS (nocheck, nostrip, noopt, parallel=N) is honoured.
# Usage: build-deb.sh OUT [DPKG_BUILDPACKAGE_ARGUMENTS...]
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OUT [dpkg-buildpackage arguments...]" >&2; exit 2; }
for tool in dpkg-source dpkg-buildpackage dh; do
	command -v "$tool" >/dev/null 2>&1 || {
		echo "$tool is missing: install the group \"package\" of .ci/packages (sh .ci/need-packages.sh package)" >&2
		exit 1
	}
done
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
work="$out/package"
rm -rf "$work"
mkdir "$work"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
cd "$work"
dpkg-source --build "$source_dir" >/dev/null
dpkg-source --extract "qelstart_$version.dsc" "qelstart-$version" >/dev/null
(cd "qelstart-$version" && dpkg-buildpackage -us -uc -b "$@")
for deb in ./*.deb; do
	cp "$deb" "$out/"
	echo "built $out/${deb#./}"
done
