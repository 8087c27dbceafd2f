#!/bin/sh
# A manual page: `mandoc -Tlint` reports nothing (warnings and style included),
# it renders, and each section a page of this kind needs is there.
# Usage: check_page.sh MANDOC PAGE
set -eu
mandoc=$1
page=$2
fail() { echo "FAIL $(basename "$page"): $*" >&2; exit 1; }

# Whether a page named by .Xr is installed, and the state of the machine's
# manual database, depend on the machine, not on the page.
lint=$("$mandoc" -Tlint -W all "$page" 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc\.db') || true
[ -z "$lint" ] || fail "mandoc -Tlint says:
$lint"
"$mandoc" -Tascii "$page" >/dev/null || fail "does not render"
text=$("$mandoc" -Tmarkdown "$page") || fail "does not render"
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
	printf '%s\n' "$text" | grep -qx "# $section *" || fail "no $section section"
done
echo "$(basename "$page"): lints clean and renders"
