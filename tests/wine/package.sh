#!/bin/sh
# Makes the zip for Windows users: both programs, the README, and the
# manual pages as text where man/*.1 exist and mandoc is there to render them.
set -eu
build=$1
# The version given, else the project's in CMakeLists.txt, else the program's own.
version=${2:-$(sed -n 's/^project(qelstart VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
version=${version:-2.40}
name="qelstart-$version-win64"
stage="$build/package/$name"
rm -rf "$build/package" "$build/$name.zip"
mkdir -p "$stage"
cp "$build/bin/qelstart.exe" "$build/bin/doscmd.exe" "$stage/"
# Windows readers expect CR LF line ends.
sed 's/$/\r/' README.md >"$stage/README.txt"
for page in man/*.1; do
	[ -f "$page" ] || continue
	if command -v mandoc >/dev/null 2>&1; then
		mandoc -Tascii "$page" | sed -e "s/.\x08//g" -e "s/$/\r/" >"$stage/$(basename "$page" .1).txt"
	else
		echo "mandoc is missing: $page left out" >&2
	fi
done
(cd "$build/package" && zip -q -r -X "../$name.zip" "$name")
echo "$build/$name.zip"
