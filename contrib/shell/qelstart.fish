# Shell integration of qelstart for fish.
# Source it, e.g. from ~/.config/fish/config.fish:
#     source /usr/share/qelstart/qelstart.fish
# or copy it to ~/.config/fish/functions/qelstart.fish.
#
# It defines a function `qelstart` that runs the program and then changes the
# shell's directory to the one the run ended in, which the program records as
# `cwd` in its state directory ($XDG_STATE_HOME/qel-dos, else
# $HOME/.local/state/qel-dos). Without a record, or when the recorded
# directory is gone, the shell stays where it was. The function returns the
# program's exit status.
function qelstart --description 'Run qelstart, then change into the directory it ended in'
    command qelstart $argv
    set -l qelstart_status $status
    # The state directory as the program finds it: a HOME that is unset,
    # empty or relative gives way to the home in the password database.
    set -l state
    if string match -q '/*' -- "$XDG_STATE_HOME"
        set state "$XDG_STATE_HOME/qel-dos/cwd"
    else
        set -l home "$HOME"
        if not string match -q '/*' -- "$home"
            set home (getent passwd (id -u) 2>/dev/null | string split -f6 :)
        end
        if string match -q '/*' -- "$home"
            set state "$home/.local/state/qel-dos/cwd"
        end
    end
    if test -n "$state" -a -f "$state"
        # The file holds the path alone, taken whole as one value.
        set -l dir (string collect -N < "$state")
        if string match -q '/*' -- "$dir"; and test -d "$dir"
            cd "$dir"
        end
    end
    return $qelstart_status
end
