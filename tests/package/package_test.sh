#!/bin/sh
# The Debian package, unpacked into a temporary root: its files are where
# Debian puts them (the programs stripped, the README compressed, one
# changelog), every entry is root's with Debian's modes, its Depends was
# worked out, and the unpacked qelstart runs on a drive with no terminal,
# writes the catalogues and exits with 0.
# Usage: package_test.sh PACKAGE.deb, or package_test.sh --build SOURCE_DIR
# to build the package from that tree first as make package does, without
# its tests (into the temporary directory).
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$1" = --build ]; then
	DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" DEB_BUILD_PROFILES=nocheck \
		sh "$2/packaging/build-deb.sh" "$work/out" >"$work/build.log" 2>&1 || {
		cat "$work/build.log" >&2
		fail "the package could not be built"
	}
	deb=$(ls "$work"/out/qelstart_*.deb)
else
	deb=$1
fi
case $(basename "$deb") in
qelstart_*_*.deb) ;;
*) fail "package name $(basename "$deb") is not qelstart_VERSION_ARCH.deb" ;;
esac

root="$work/root"
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/qelstart
for file in usr/bin/qelstart usr/bin/doscmd \
	usr/share/man/man1/qelstart.1.gz usr/share/man/man1/doscmd.1.gz \
	$doc/README.md.gz $doc/copyright $doc/changelog.gz \
	usr/share/qelstart/qelstart.sh usr/share/qelstart/qelstart.fish; do
	[ -s "$root/$file" ] || fail "$file missing or empty in the package"
done
for page in qelstart doscmd; do
	gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.Dt' ||
		fail "$page.1.gz is not a manual page"
done
gzip -dc "$root/$doc/README.md.gz" | grep -q '^# qelstart' || fail "README.md.gz is not the README"
gzip -dc "$root/$doc/changelog.gz" | head -n 1 | grep -q '^qelstart (' || fail "changelog.gz is not the changelog"
# The project is its own upstream: one changelog, never a copy beside it.
unexpected=$(ls "$root/$doc" | grep -v -x -e README.md.gz -e copyright -e changelog.gz || true)
[ -z "$unexpected" ] || fail "unexpected documents: $unexpected"
for program in qelstart doscmd; do
	! readelf -S "$root/usr/bin/$program" | grep -q -e '\.symtab' -e '\.debug_' ||
		fail "$program is not stripped"
done
# Every entry root's, with the modes Debian gives, whatever the builder's umask.
odd=$(dpkg-deb -c "$deb" | awk '
	$2 != "root/root" { print; next }
	$1 ~ /^d/ && $1 != "drwxr-xr-x" { print; next }
	$1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print }')
[ -z "$odd" ] || fail "entries with another owner or mode: $odd"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"

drive="$work/drive"
mkdir -p "$drive/qel/dm" "$drive/qel/mail" "$drive/qel/idx" "$work/state"
: >"$drive/qel/dm/LETTER.DOC"
: >"$drive/qel/mail/INBOX.MAL"
: >"$drive/qel/idx/WORDS.IDX"
status=0
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" DOS_ROOT="$drive" \
	XDG_STATE_HOME="$work/state" "$root/usr/bin/qelstart" </dev/null >"$work/screen") || status=$?
[ "$status" -eq 0 ] || fail "the unpacked qelstart exited with $status"
grep -q 'Version 2.40' "$work/screen" || fail "no banner on standard output"
check() {
	[ "$(cat "$drive/$1")" = "$2" ] || fail "$1 holds '$(cat "$drive/$1")', not '$2'"
}
check qel/dm/DOCDIR.UTL LETTER.DOC,
check qel/mail/MALDIR.UTL INBOX.MAL,
check qel/idx/IDXDIR.UTL WORDS.IDX,
[ "$(cat "$work/state/qel-dos/cwd")" = "$drive/qel/idx" ] || fail "cwd not recorded"
echo "package $(basename "$deb"): unpacked qelstart ran and wrote its catalogues"
