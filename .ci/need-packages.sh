#!/bin/sh
# Installs the Debian packages of the given groups (.ci/packages) that are
# missing: with apt-get as root, else through sudo, starting and enabling
# none of the services they bring (install-without-services.sh). Says which
# it installs; where it cannot install them it stops at once with one line
# naming them.
set -eu
list="$(dirname "$0")/packages"
[ $# -gt 0 ] || { echo "usage: $0 group..." >&2; exit 2; }

missing=
for group in "$@"; do
	for package in $(sed -e 's/#.*//' "$list" | awk -v g="$group" '$1 == g { print $2 }'); do
		dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
			missing="$missing $package"
	done
done
missing=${missing# }
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
	as_root=
elif command -v sudo >/dev/null 2>&1; then
	as_root=sudo
else
	as_root=none
fi
if [ "$as_root" = none ] || ! command -v apt-get >/dev/null 2>&1; then
	echo "missing Debian packages (install them as root): $missing" >&2
	exit 1
fi
echo "installing Debian packages: $missing"
install_missing() {
	$as_root sh "$(dirname "$0")/install-without-services.sh" $missing >/dev/null
}
# A stale package index is refreshed once when the first try fails.
if ! install_missing 2>/dev/null; then
	$as_root apt-get update -qq >/dev/null 2>&1 || true
	install_missing || {
		echo "could not install Debian packages: $missing" >&2
		exit 1
	}
fi
