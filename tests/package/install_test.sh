#!/bin/sh
# make install's layout: `cmake --install` into a temporary prefix puts the
# programs, the manual pages, the documents and the shell integration where
# the README and the manual pages say, and the installed program runs.
# DOCS is the build's QEL_INSTALL_DOCS: OFF (the package build, where
# debhelper installs the documents) leaves the documentation directory out.
# Usage: install_test.sh BUILD_DIR [DOCS]
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
files="bin/qelstart bin/doscmd share/man/man1/qelstart.1.gz share/man/man1/doscmd.1.gz
	share/qelstart/qelstart.sh share/qelstart/qelstart.fish"
case ${2:-ON} in
OFF) ! [ -e "$prefix/share/doc/qelstart" ] || fail "documents installed although QEL_INSTALL_DOCS is off" ;;
*) files="$files share/doc/qelstart/README.md share/doc/qelstart/copyright share/doc/qelstart/changelog.gz" ;;
esac
for file in $files; do
	[ -s "$prefix/$file" ] || fail "$file not installed"
done
for page in qelstart doscmd; do
	gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
[ -x "$prefix/bin/qelstart" ] && [ -x "$prefix/bin/doscmd" ] || fail "programs not executable"
shown=$(env -i PATH=/usr/bin:/bin HOME="$prefix" "$prefix/bin/doscmd" /c DATE /T) ||
	fail "installed doscmd failed"
case $shown in
"Sun "* | "Mon "* | "Tue "* | "Wed "* | "Thu "* | "Fri "* | "Sat "*) ;;
*) fail "installed doscmd showed '$shown'" ;;
esac
echo "make install layout under $prefix: complete"
