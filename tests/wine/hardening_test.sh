#!/bin/sh
# The Windows programs carry what mingw-w64 offers of hardening and stay
# static: ASLR with high-entropy addresses and the relocations it needs, DEP,
# the stack protector and fortified functions, and imports from Windows'
# own DLLs only (no libstdc++, libgcc, libwinpthread or libssp DLL).
# Usage: hardening_test.sh OBJDUMP PROGRAM.exe...
set -eu
objdump=$1
shift
fail() { echo "FAIL $(basename "$program"): $*" >&2; exit 1; }
for program in "$@"; do
	headers=$("$objdump" -p "$program")
	for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
		printf '%s\n' "$headers" | grep -qx "[[:space:]]*$flag" || fail "no $flag"
	done
	"$objdump" -h "$program" | grep -q '[[:space:]]\.reloc[[:space:]]' || fail "no .reloc section: ASLR cannot move it"
	dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
	for dll in $dlls; do
		case $dll in
		KERNEL32.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
		*) fail "imports $dll" ;;
		esac
	done
	symbols=$("$objdump" -t "$program")
	printf '%s\n' "$symbols" | grep -q ' __stack_chk_fail$' || fail "no stack protector"
	printf '%s\n' "$symbols" | grep -q ' __[a-z]*_chk$' || fail "no fortified function"
	echo "$(basename "$program"): ASLR, DEP, stack protector, fortified functions; imports $(echo $dlls)"
done
