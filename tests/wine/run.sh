#!/bin/sh
# Runs the Windows tests under Wine: the cross-built app and platform tests
# through CTest (CMAKE_CROSSCOMPILING_EMULATOR), then the end-to-end tests of
# the .exe programs and of the zip's launchers in a pseudo-terminal, a
# native test binary.
#
# Wine gets a fresh prefix inside the build directory, no display and no
# debug output. Its server is started, and the prefix made, before CTest
# runs: a Wine service started under CTest would inherit CTest's output pipe
# and CTest would never end. TMPDIR stays the same throughout, since the
# server's socket lives under it. The server is ended at the end.
set -eu
build=${1:-build-windows}
root=$(pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

WINEPREFIX="$root/$build/wineprefix"
WINEDEBUG=-all
WINEDLLOVERRIDES=winemenubuilder.exe=d
TMPDIR=${TMPDIR:-/tmp}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TMPDIR
unset DISPLAY WAYLAND_DISPLAY || true

stop_wine() {
	"$wineserver" -k >/dev/null 2>&1 || true
	"$wineserver" -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT

start=$(date +%s)
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1 || true # one may run already
"$wine" wineboot -i </dev/null >/dev/null 2>&1
echo "wine prefix ready in $(($(date +%s) - start)) s"

status=0
sh tests/run_ctest.sh "$build" || status=1

# The zip as make package-windows makes it, unpacked as a user would: into
# a folder of its own, since it holds none.
zip=$(sh tests/wine/package.sh "$build")
rm -rf "$build/unpacked"
unzip -q "$zip" -d "$build/unpacked"
package="$root/$build/unpacked"

cmake -S . -B "$build/e2e" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DQEL_WINDOWS_PROGRAMS="$root/$build/bin" -DQEL_WINDOWS_PACKAGE="$package" ${CMAKE_FLAGS:-} >/dev/null
cmake --build "$build/e2e" --parallel --target wine_e2e_tests
sh tests/run_ctest.sh "$build/e2e" -L wine || status=1
echo "windows tests done in $(($(date +%s) - start)) s"
exit $status
