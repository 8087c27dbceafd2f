#!/bin/sh
# The shell integration in a real shell: the file is sourced, the function
# `qelstart` runs the program (no terminal, standard input /dev/null, so the
# panel ends at once) and the shell must end in the directory this call's run
# recorded, keeping the program's exit status and arguments, staying put when
# the run recorded nothing usable (a stale record of an earlier run waits in
# the state directory), and leaving no record file behind on any way out,
# also in an interactive shell when a signal ends the program.
# Usage: integration_test.sh SHELL BIN_DIR SOURCE_DIR   (SHELL: sh dash bash zsh fish)
set -eu
shell=$1
bin_dir=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
name=$(basename "$shell")
case $name in
fish) integration="$source_dir/contrib/shell/qelstart.fish" ;;
*) integration="$source_dir/contrib/shell/qelstart.sh" ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in for the program, recording as the real one does: STUB_RECORD,
# when set, goes to the file QEL_CWD_FILE names, else to the state
# directory. What it was given goes to STUB_SEEN: its arguments, then the
# record file's name, and whether that was an empty file of mode 600. With
# STUB_BARRIER it waits, once its record is written, until STUB_TWINS runs
# have got that far. STUB_SIGNAL ends it by that signal, else it exits with
# STUB_STATUS.
mkdir -p "$work/stub"
cat >"$work/stub/qelstart" <<'STUB'
#!/bin/sh
{
	printf '%s\n' "$@"
	printf 'file=%s\n' "${QEL_CWD_FILE-}"
	if [ -f "${QEL_CWD_FILE:-/}" ] && ! [ -s "$QEL_CWD_FILE" ]; then
		echo "empty, mode $(stat -c %a "$QEL_CWD_FILE")"
	fi
} >"$STUB_SEEN"
if [ -n "${STUB_RECORD+set}" ]; then
	if [ -n "${QEL_CWD_FILE:-}" ]; then
		printf '%s' "$STUB_RECORD" >"$QEL_CWD_FILE"
	else
		mkdir -p "$STUB_STATE"
		printf '%s' "$STUB_RECORD" >"$STUB_STATE/cwd"
	fi
fi
if [ -n "${STUB_BARRIER:-}" ]; then
	: >"$STUB_BARRIER/$$"
	tries=0
	while [ "$(ls "$STUB_BARRIER" | wc -l)" -lt "$STUB_TWINS" ] && [ $tries -lt 200 ]; do
		sleep 0.05
		tries=$((tries + 1))
	done
fi
[ -z "${STUB_SIGNAL:-}" ] || kill -s "$STUB_SIGNAL" $$
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$work/stub/qelstart"

# Where the function makes its record files: a path with a space and a quote.
tmp="$work/tmp dir 'x'"
mkdir -p "$tmp"

# The shell's script: source the integration, go to the start directory, run
# the function with the arguments given, then report its status, the shell's
# directory (ended by a bar, so that a trailing newline shows), what is left
# of QEL_CWD_FILE in the shell and whether the shell's own trap of SIGINT is
# still there after the call (fish: no handler of the function's is left),
# to the file RESULT. An interactive shell sets no trap of its own, which
# would keep it from dropping the rest of the function.
case $name in
fish) script='source $argv[1]; cd $argv[2]; or exit 99; qelstart $argv[3..-1] </dev/null >/dev/null 2>&1
	set -l s $status; set -l traps kept; functions -q __qelstart_watch __qelstart_forget; and set traps changed
	begin; echo "status=$s"; printf "%s|\n" "$PWD"; echo "left=$QEL_CWD_FILE"; echo "traps=$traps"; end >$RESULT'
      zero= interactive_flags=--no-config ;;
*) script='. "$1"; cd "$2" || exit 99; shift 2
	case $- in *i*) ;; *) trap "traps=kept" INT ;; esac
	qelstart "$@" </dev/null >/dev/null 2>&1
	s=$?; traps=changed
	case $- in *i*) traps=kept ;; *) kill -s INT $$; : ;; esac
	{ echo "status=$s"; printf "%s|\n" "$PWD"; echo "left=${QEL_CWD_FILE-}"; echo "traps=$traps"; } >"$RESULT"'
   zero=$shell
   case $name in
   bash) interactive_flags=--norc ;;
   zsh) interactive_flags=-f ;;
   *) interactive_flags= ;;
   esac ;;
esac

# Runs the function in $shell from directory $start, with PATH led by $1,
# the result going to $2, then the arguments, with every signal at its
# default as a user's shell has it (even in a background run of this
# script); with interactive=1 the shell is an interactive one on a terminal
# of its own (script(1)).
run_function() {
	path_first=$1
	result=$2
	shift 2
	rm -f "$result"
	path=$path_first
	[ "$path_first" = "$work/tools" ] || path="$path_first:/usr/bin:/bin"
	set -- env --default-signal -i PATH="$path" HOME="$home" TMPDIR="${call_tmp:-$tmp}" DOS_ROOT="$drive" \
		RESULT="$result" STUB_SEEN="$work/seen" STUB_STATE="$state" \
		${stub_record+STUB_RECORD="$stub_record"} STUB_STATUS="${stub_status:-0}" \
		STUB_SIGNAL="${stub_signal:-}" STUB_BARRIER="${stub_barrier:-}" STUB_TWINS=2 \
		"$shell" ${interactive:+$interactive_flags -i} -c "$script" ${zero:+"$zero"} "$integration" "$start" "$@"
	if [ -n "${interactive:-}" ]; then
		# script(1) takes one command line, run by sh: the words go as they are.
		line=
		for word in "$@"; do
			line="$line '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
		done
		timeout 30 script -qec "$line" /dev/null </dev/null >/dev/null 2>&1 || true
	else
		"$@" || true
	fi
	cat "$result" 2>/dev/null || echo "no result: the shell did not get past the call"
}

expect() {
	if [ "$2" != "$3" ]; then
		printf 'FAIL %s (%s): got\n%s\nwanted\n%s\n' "$1" "$shell" "$2" "$3" >&2
		failures=$((failures + 1))
	fi
}

# No record file is left behind.
expect_no_record_left() {
	expect "$1: no record file left" "$(ls -A "$tmp")" ""
	rm -rf "$tmp"/* "$tmp"/.[!.]* 2>/dev/null || true
}

# A drive whose path has spaces and a quote, the real program on it.
drive="$work/dos drive 'one'"
mkdir -p "$drive/qel/dm" "$drive/qel/mail" "$drive/qel/idx" "$work/start here"
home="$work/home"
mkdir -p "$home"
start="$work/start here"
state="$home/.local/state/qel-dos"
expect "the real program leaves the shell in qel/idx" \
	"$(run_function "$bin_dir" "$work/result")" "status=0
$drive/qel/idx|
left=
traps=kept"
expect "the real program's record is the call's, not the state directory's" \
	"$(cat "$state/cwd" 2>/dev/null || echo none)" none
expect_no_record_left "the real program"

# The stand-in, one case a line, with a stale record of an earlier run in
# the state directory:
#   name | record | signal | status | where the shell must end
# "-" is no record; "@" stands for the work directory; \n is a newline.
target="$work/target dir"
mkdir -p "$target" "$work/stale dir" "$work/it's a \"dir\"" "$work/new line
"
mkdir -p "$state"
while IFS='|' read -r case_name record signal status wanted; do
	printf '%s' "$work/stale dir" >"$state/cwd"
	if [ "$record" = - ]; then unset stub_record; else stub_record=$(printf '%b|' "$(printf '%s' "$record" | sed "s|@|$work|g")"); stub_record=${stub_record%|}; fi
	stub_signal=$signal
	stub_status=$status
	wanted=$(printf '%b|' "$(printf '%s' "$wanted" | sed "s|@|$work|g")")
	expect "$case_name" "$(run_function "$work/stub" "$work/result")" "status=$status
$wanted
left=
traps=kept"
	expect_no_record_left "$case_name"
done <<'CASES'
record of a directory|@/target dir||0|@/target dir
status kept after the change|@/target dir||7|@/target dir
path with spaces and quotes|@/it's a "dir"||0|@/it's a "dir"
path ending in a newline|@/new line\n||0|@/new line\n
nothing recorded: the shell stays|-||3|@/start here
ended by SIGTERM: the shell stays|-|TERM|143|@/start here
ended by SIGHUP: the shell stays|-|HUP|129|@/start here
ended by SIGINT: the shell stays|-|INT|130|@/start here
ended by SIGQUIT: the shell stays|-|QUIT|131|@/start here
empty record: the shell stays|||0|@/start here
recorded directory gone: the shell stays|@/gone||0|@/start here
recorded path not absolute: the shell stays|target dir||0|@/start here
recorded path is a file: the shell stays|@/stub/qelstart||0|@/start here
CASES
stub_signal=

# What the program is given: the arguments as they are, and a new empty
# file of its own, in TMPDIR, that only the user may read.
unset stub_record
stub_status=0
run_function "$work/stub" "$work/result" "two words" "" '$HOME' >/dev/null
file=$(sed -n 's/^file=//p' "$work/seen")
expect "arguments passed through" "$(sed '/^file=/,$d' "$work/seen")" 'two words

$HOME'
case $file in
"$tmp"/*) ;;
*) expect "the record file is in TMPDIR" "$file" "$tmp/..." ;;
esac
expect "the record file is new and empty" "$(sed -n '/^empty/p' "$work/seen")" "empty, mode 600"
expect_no_record_left "arguments"

# A missing program: status 127, the shell stays, no record is left. The
# shell finds only the tools the function needs.
mkdir -p "$work/tools"
for tool in mktemp cat rm; do
	ln -s "$(command -v $tool)" "$work/tools/$tool"
done
printf '%s' "$target" >"$state/cwd"
expect "missing program: the shell stays" "$(run_function "$work/tools" "$work/result")" "status=127
$start|
left=
traps=kept"
expect_no_record_left "missing program"

# No record file can be made (TMPDIR is missing): the program runs, its
# status is kept, the shell stays.
call_tmp="$work/no such directory"
rm -f "$work/seen"
stub_record=$target
stub_status=5
expect "no record file can be made: the shell stays" "$(run_function "$work/stub" "$work/result" 2>/dev/null)" "status=5
$start|
left=
traps=kept"
expect "no record file can be made: the program still ran" "$(sed -n 's/^file=//p' "$work/seen")" ""
call_tmp=
stub_status=0

# Two shells at once, each ending where its own run ended, though both runs
# have recorded before either shell reads.
mkdir -p "$work/barrier" "$work/first" "$work/second"
stub_barrier="$work/barrier"
stub_record="$work/first"
run_function "$work/stub" "$work/result.1" >"$work/out.1" &
first=$!
stub_record="$work/second"
run_function "$work/stub" "$work/result.2" >"$work/out.2" &
second=$!
wait $first $second || true
stub_barrier=
expect "two shells at once: the first" "$(cat "$work/out.1")" "status=0
$work/first|
left=
traps=kept"
expect "two shells at once: the second" "$(cat "$work/out.2")" "status=0
$work/second|
left=
traps=kept"
expect_no_record_left "two shells at once"

# An interactive shell drops the rest of a function whose program an
# interrupt or a quit signal ended (each shell one or both): the record file
# must still go, and the shell stay where it was.
interactive=1
unset stub_record
for signal in INT QUIT TERM; do
	stub_signal=$signal
	result=$(run_function "$work/stub" "$work/result")
	expect "interactive shell, ended by SIG$signal: the shell stays" \
		"$(printf '%s\n' "$result" | sed -n 2p)" "$start|"
	expect_no_record_left "interactive shell, ended by SIG$signal"
done
interactive=

[ "$failures" -eq 0 ] || exit 1
echo "shell integration in $shell: all cases passed"
