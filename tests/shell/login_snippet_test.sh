#!/bin/sh
# The README's lines for a login profile and a shell's start-up file, run
# by a real shell: with the shell integration missing, as once the package
# is removed, they print nothing and the rest of the file still runs; with
# it there, they define the function qelstart. Every fenced block of the
# README tagged "sh" (tried in sh, dash, bash and zsh) or "fish" that names
# /usr/share/qelstart/ is tried, with that directory moved to one of the
# test's own.
# Usage: login_snippet_test.sh SHELL README SOURCE_DIR
set -eu
shell=$1
readme=$2
source_dir=$(cd "$3" && pwd)
case $(basename "$shell") in
fish) tag=fish integration=qelstart.fish defined='functions -q qelstart; and echo defined' ;;
*) tag=sh integration=qelstart.sh defined='command -v qelstart >/dev/null && echo defined' ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/share"
cp "$source_dir/contrib/shell/$integration" "$work/share/"
failures=0

awk -v tag="$tag" -v dir="$work" '
	$0 == "```" tag { n++; out = dir "/block." n; inside = 1; next }
	inside && /^```/ { inside = 0; close(out); next }
	inside { print > out }
' "$readme"
snippets=$(grep -l '/usr/share/qelstart/' "$work"/block.* 2>/dev/null || true)
[ -n "$snippets" ] || { echo "FAIL: no \`\`\`$tag block of $readme names /usr/share/qelstart/" >&2; exit 1; }

# try SNIPPET DIRECTORY LAST_LINE EXPECTED: the snippet with /usr/share/qelstart/
# moved to DIRECTORY, then LAST_LINE, run by the shell, must print EXPECTED alone.
try() {
	sed "s|/usr/share/qelstart/|$2/|g" "$1" >"$work/profile"
	printf '%s\n' "$3" >>"$work/profile"
	env -i HOME="$work/home" PATH="$PATH" "$shell" "$work/profile" </dev/null >"$work/out" 2>&1 || true
	if [ "$(cat "$work/out")" != "$4" ]; then
		echo "FAIL: $(basename "$shell"), the README's lines
$(cat "$1")
with $2 printed
$(cat "$work/out")
not only '$4'" >&2
		failures=$((failures + 1))
	fi
}
for snippet in $snippets; do
	try "$snippet" "$work/missing" 'echo continued' continued
	try "$snippet" "$work/share" "$defined" defined
done
[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$shell"): the README's $tag lines skip a missing integration silently and source a present one"
