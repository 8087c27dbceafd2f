#!/bin/sh
# A manual page: `mandoc -Tlint` reports nothing (warnings and style included),
# it renders, each section a page of this kind needs is there, its header
# and footer name this build (`.Os qelstart VERSION`), and it speaks of the
# installed program, not of the source tree.
# Usage: check_page.sh MANDOC PAGE VERSION
set -eu
mandoc=$1
page=$2
version=$3
fail() { echo "FAIL $(basename "$page"): $*" >&2; exit 1; }

# Whether a page named by .Xr is installed, and the state of the machine's
# manual database, depend on the machine, not on the page. A page of a BSD
# base system leaves .Os bare; these belong to no such system, so .Os names
# the program and its version, which mandoc's style check mentions.
lint=$("$mandoc" -Tlint -W all "$page" 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc\.db' \
	-e 'STYLE: operating system explicitly specified: Os qelstart') || true
[ -z "$lint" ] || fail "mandoc -Tlint says:
$lint"
"$mandoc" -Tascii "$page" >/dev/null || fail "does not render"
text=$("$mandoc" -Tmarkdown "$page") || fail "does not render"
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
	printf '%s\n' "$text" | grep -qx "# $section *" || fail "no $section section"
done
grep -qx "\.Os qelstart $version" "$page" || fail "no .Os qelstart $version line"
# An installed page speaks of the installed program, never of the source tree.
development=$(grep -n -e 'make \(demo\|test\|install\|package\|windows\)' -e 'build/' -e 'source tree' "$page" || true)
[ -z "$development" ] || fail "speaks of the source tree:
$development"
"$mandoc" -Tascii "$page" | tail -n 1 | grep -q "qelstart $version" || fail "the footer does not name qelstart $version"
echo "$(basename "$page"): lints clean and renders"
