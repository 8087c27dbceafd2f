# Shell integration of qelstart for POSIX shells (sh, dash, bash, zsh, ksh).
# Source it, e.g. from ~/.profile:  . /usr/share/qelstart/qelstart.sh
#
# It defines a function `qelstart` that runs the program and then changes the
# shell's directory to the one the run ended in. Each call makes a new empty
# file of its own (mktemp) and passes its path in QEL_CWD_FILE; the program
# writes there the path of the directory it ended in. The shell changes
# directory only when the file then holds an absolute path naming an existing
# directory, so a run that recorded nothing (one a signal ended, or a program
# that is missing) leaves the shell where it was, and two shells at once never
# share a record. The file is removed on every way out; the function returns
# the program's exit status.
qelstart() {
	if ! _qelstart_record=$(command mktemp "${TMPDIR:-/tmp}/qelstart.XXXXXXXXXX"); then
		# Without a record of its own the call runs the program and stays.
		unset _qelstart_record
		command qelstart "$@" || return
		return 0
	fi
	# An interactive shell drops the rest of a function whose program an
	# interrupt or quit signal ended; with both trapped for the call it goes
	# on, so the record is always removed. The caller's traps come back after:
	# they are listed into the file first (some shells list none in a
	# command substitution), which is then emptied for the record.
	trap >|"$_qelstart_record"
	_qelstart_traps=$(command cat -- "$_qelstart_record")
	: >|"$_qelstart_record"
	trap : INT QUIT
	QEL_CWD_FILE=$_qelstart_record command qelstart "$@" && _qelstart_status=0 || _qelstart_status=$?
	trap - INT QUIT
	eval "$_qelstart_traps"
	# The file holds the path alone; the x keeps a trailing newline of the
	# path itself from being eaten by the command substitution.
	_qelstart_dir=$(command cat -- "$_qelstart_record" 2>/dev/null && echo x)
	_qelstart_dir=${_qelstart_dir%x}
	command rm -f -- "$_qelstart_record"
	case $_qelstart_dir in
	/*) if [ -d "$_qelstart_dir" ]; then cd "$_qelstart_dir" || :; fi ;;
	esac
	# The status is put into the command before its variable goes.
	unset _qelstart_record _qelstart_traps _qelstart_dir
	eval "unset _qelstart_status; return $_qelstart_status"
}
