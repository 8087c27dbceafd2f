#!/bin/sh
# Makes the zip for Windows users: the launchers for cmd.exe and PowerShell,
# the Windows README, the licence and the Windows manual pages as text
# (man/windows/*.1, rendered with mandoc) at its top, and both programs in
# bin\, so that the name a user types, qelstart, finds the launcher on PATH
# and never qelstart.exe. The zip has no folder of its own inside: the
# folder a user extracts it into (Explorer's Extract All makes one named
# after the zip) is the install folder, and the paths the README and the
# manual give hold as they say. Windows readers and cmd.exe expect CR LF
# line ends, so every text file gets them.
set -eu
build=$1
# The version given, else the project's in CMakeLists.txt, else the program's own.
version=${2:-$(sed -n 's/^project(qelstart VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
version=${version:-2.40}
name="qelstart-$version-win64"
stage="$build/package/$name"
command -v mandoc >/dev/null 2>&1 || { echo "mandoc is missing: the manual pages cannot be rendered" >&2; exit 1; }
rm -rf "$build/package" "$build/$name.zip"
mkdir -p "$stage/bin"
cp "$build/bin/qelstart.exe" "$build/bin/doscmd.exe" "$stage/bin/"
crlf() { sed 's/\r*$/\r/'; }
crlf <contrib/windows/qelstart.cmd >"$stage/qelstart.cmd"
crlf <contrib/windows/qelstart.ps1 >"$stage/qelstart.ps1"
crlf <contrib/windows/README.txt >"$stage/README.txt"
crlf <LICENSE >"$stage/LICENSE.txt"
for page in man/windows/*.1; do
	mandoc -Ios=Windows -Tascii "$page" | sed -e "s/.\x08//g" | crlf >"$stage/$(basename "$page" .1).txt"
done
(cd "$stage" && zip -q -r -X "../../$name.zip" .)
echo "$build/$name.zip"
