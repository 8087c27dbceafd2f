#!/bin/sh
# Makes the zip for Windows users: both programs, the launchers for cmd.exe
# and PowerShell, the README, the licence, and the Windows manual pages as
# text (man/windows/*.1, rendered with mandoc). Windows readers and cmd.exe
# expect CR LF line ends, so every text file gets them.
set -eu
build=$1
# The version given, else the project's in CMakeLists.txt, else the program's own.
version=${2:-$(sed -n 's/^project(qelstart VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
version=${version:-2.40}
name="qelstart-$version-win64"
stage="$build/package/$name"
command -v mandoc >/dev/null 2>&1 || { echo "mandoc is missing: the manual pages cannot be rendered" >&2; exit 1; }
rm -rf "$build/package" "$build/$name.zip"
mkdir -p "$stage"
cp "$build/bin/qelstart.exe" "$build/bin/doscmd.exe" "$stage/"
crlf() { sed 's/\r*$/\r/'; }
crlf <contrib/windows/qelstart.cmd >"$stage/qelstart.cmd"
crlf <contrib/windows/qelstart.ps1 >"$stage/qelstart.ps1"
crlf <README.md >"$stage/README.txt"
crlf <LICENSE >"$stage/LICENSE.txt"
for page in man/windows/*.1; do
	mandoc -Ios=Windows -Tascii "$page" | sed -e "s/.\x08//g" | crlf >"$stage/$(basename "$page" .1).txt"
done
(cd "$build/package" && zip -q -r -X "../$name.zip" "$name")
echo "$build/$name.zip"
