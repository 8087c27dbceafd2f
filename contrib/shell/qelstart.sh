# Shell integration of qelstart for POSIX shells (sh, dash, bash, zsh, ksh).
# Source it, e.g. from ~/.profile:  . /usr/share/qelstart/qelstart.sh
#
# It defines a function `qelstart` that runs the program and then changes the
# shell's directory to the one the run ended in, which the program records as
# `cwd` in its state directory ($XDG_STATE_HOME/qel-dos, else
# $HOME/.local/state/qel-dos). Without a record, or when the recorded
# directory is gone, the shell stays where it was. The function returns the
# program's exit status.
qelstart() {
	command qelstart "$@"
	_qelstart_status=$?
	# The state directory as the program finds it: a HOME that is unset,
	# empty or relative gives way to the home in the password database.
	_qelstart_state=
	case ${XDG_STATE_HOME:-} in
	/*) _qelstart_state=$XDG_STATE_HOME/qel-dos/cwd ;;
	*) _qelstart_home=${HOME:-}
	   case $_qelstart_home in
	   /*) ;;
	   *) _qelstart_home=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6) ;;
	   esac
	   case $_qelstart_home in
	   /*) _qelstart_state=$_qelstart_home/.local/state/qel-dos/cwd ;;
	   esac ;;
	esac
	# The file holds the path alone; the x keeps a trailing newline of the
	# path itself from being eaten by the command substitution.
	_qelstart_dir=
	if [ -n "$_qelstart_state" ] && [ -f "$_qelstart_state" ]; then
		_qelstart_dir=$(command cat -- "$_qelstart_state" 2>/dev/null && echo x)
		_qelstart_dir=${_qelstart_dir%x}
	fi
	case $_qelstart_dir in
	/*) if [ -d "$_qelstart_dir" ]; then cd "$_qelstart_dir"; fi ;;
	esac
	# The status is put into the command before its variable goes.
	unset _qelstart_state _qelstart_home _qelstart_dir
	eval "unset _qelstart_status; return $_qelstart_status"
}
