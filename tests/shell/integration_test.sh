#!/bin/sh
# The shell integration in a real shell: the file is sourced, the function
# `qelstart` runs the program (no terminal, standard input /dev/null, so the
# panel ends at once) and the shell must end in the directory the run
# recorded, keeping the program's exit status and arguments, and staying put
# when there is nothing usable to change into.
# Usage: integration_test.sh SHELL BIN_DIR SOURCE_DIR   (SHELL: sh dash bash zsh fish)
set -eu
shell=$1
bin_dir=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
case $(basename "$shell") in
fish) integration="$source_dir/contrib/shell/qelstart.fish" ;;
*) integration="$source_dir/contrib/shell/qelstart.sh" ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in for the program: records its arguments, writes STUB_RECORD as
# the cwd state when it is set, and exits with STUB_STATUS.
mkdir -p "$work/stub"
cat >"$work/stub/qelstart" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >"$STUB_ARGS"
if [ -n "${STUB_RECORD+set}" ]; then
	mkdir -p "$STUB_STATE"
	printf '%s' "$STUB_RECORD" >"$STUB_STATE/cwd"
fi
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$work/stub/qelstart"
# The password database, as the stand-in sees it: the user's home is pwhome.
cat >"$work/stub/getent" <<STUB
#!/bin/sh
echo "user:x:\$(id -u):\$(id -g)::$work/pwhome:/bin/sh"
STUB
chmod +x "$work/stub/getent"

# Runs the function in $shell from directory $start, with PATH led by
# $1, then the arguments; prints the status and the shell's directory.
run_function() {
	path_first=$1
	shift
	# fish gives the words after the script as $argv; the others as $0, $1...
	case $(basename "$shell") in
	fish) script='source $argv[1]; cd $argv[2]; or exit 99; qelstart $argv[3..-1] </dev/null >/dev/null 2>&1; echo "status=$status"; pwd'
	      zero= ;;
	*) script='. "$1"; cd "$2" || exit 99; shift 2; qelstart "$@" </dev/null >/dev/null 2>&1; echo "status=$?"; pwd'
	   zero=$shell ;;
	esac
	env -i PATH="$path_first:/usr/bin:/bin" HOME="$home_variable" ${xdg:+XDG_STATE_HOME="$xdg"} \
		DOS_ROOT="$drive" STUB_ARGS="$work/args" STUB_STATE="$state" \
		${stub_record+STUB_RECORD="$stub_record"} STUB_STATUS="${stub_status:-0}" \
		"$shell" -c "$script" ${zero:+"$zero"} "$integration" "$start" "$@"
}

expect() {
	if [ "$2" != "$3" ]; then
		printf 'FAIL %s (%s): got\n%s\nwanted\n%s\n' "$1" "$shell" "$2" "$3" >&2
		failures=$((failures + 1))
	fi
}

# A drive whose path has spaces and a quote, the real program on it.
drive="$work/dos drive 'one'"
mkdir -p "$drive/qel/dm" "$drive/qel/mail" "$drive/qel/idx" "$work/start here"
home="$work/home"
home_variable=$home
mkdir -p "$home"
start="$work/start here"
xdg=
state="$home/.local/state/qel-dos"
expect "the real program leaves the shell in qel/idx" \
	"$(run_function "$bin_dir")" "status=0
$drive/qel/idx"
expect "the real program recorded the drive's directory" "$(cat "$state/cwd")" "$drive/qel/idx"

# The stand-in, one case a line:
#   name | XDG_STATE_HOME | HOME | record | status | where the shell must end
# "-" is unset (for HOME: the usual home); "@" stands for the work directory.
mkdir -p "$work/target dir" "$work/xdg" "$work/pwhome"
while IFS='|' read -r name case_xdg case_home record status wanted; do
	xdg=$(printf '%s' "$case_xdg" | sed "s|@|$work|g")
	[ "$xdg" = - ] && xdg=
	home_variable=$(printf '%s' "$case_home" | sed "s|@|$work|g")
	[ "$home_variable" = - ] && home_variable=$home
	# fish itself fills an empty HOME from the real password database.
	[ -z "$home_variable" ] && [ "$(basename "$shell")" = fish ] && continue
	case $xdg in
	/*) state="$xdg/qel-dos" ;;
	*) case $home_variable in
	   /*) state="$home_variable/.local/state/qel-dos" ;;
	   *) state="$work/pwhome/.local/state/qel-dos" ;;
	   esac ;;
	esac
	rm -rf "$work/xdg/qel-dos" "$home/.local/state/qel-dos" "$work/pwhome/.local"
	if [ "$record" = - ]; then unset stub_record; else stub_record=$(printf '%s' "$record" | sed "s|@|$work|g"); fi
	stub_status=$status
	wanted=$(printf '%s' "$wanted" | sed "s|@|$work|g")
	expect "$name" "$(run_function "$work/stub")" "status=$status
$wanted"
done <<'CASES'
record in the home state directory|-|-|@/target dir|0|@/target dir
record in XDG_STATE_HOME|@/xdg|-|@/target dir|0|@/target dir
relative XDG_STATE_HOME ignored|xdg|-|@/target dir|0|@/target dir
relative HOME: the password database's home|-|home|@/target dir|0|@/target dir
empty HOME: the password database's home|-||@/target dir|0|@/target dir
status kept after the change|-|-|@/target dir|7|@/target dir
no record: the shell stays|-|-|-|3|@/start here
recorded directory gone: the shell stays|-|-|@/gone|0|@/start here
recorded path not absolute: the shell stays|-|-|target dir|0|@/start here
empty record: the shell stays|-|-||0|@/start here
recorded path is a file: the shell stays|-|-|@/stub/qelstart|0|@/start here
CASES

# Arguments reach the program as given.
unset stub_record
stub_status=0
xdg=
home_variable=$home
run_function "$work/stub" "two words" "" '$HOME' >/dev/null
expect "arguments passed through" "$(cat "$work/args")" 'two words

$HOME'

[ "$failures" -eq 0 ] || exit 1
echo "shell integration in $shell: all cases passed"
