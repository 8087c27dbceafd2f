#!/bin/sh
# make install's layout: `cmake --install` into a temporary prefix puts the
# programs, the manual pages, the documents and the shell integration where
# the README and the manual pages say, and the installed program runs.
# Usage: install_test.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for file in bin/qelstart bin/doscmd share/man/man1/qelstart.1.gz share/man/man1/doscmd.1.gz \
	share/doc/qelstart/README.md share/doc/qelstart/copyright share/doc/qelstart/changelog.gz \
	share/qelstart/qelstart.sh share/qelstart/qelstart.fish; do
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
