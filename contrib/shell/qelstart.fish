# Shell integration of qelstart for fish.
# Source it, e.g. from ~/.config/fish/config.fish:
#     source /usr/share/qelstart/qelstart.fish
# or copy it to ~/.config/fish/functions/qelstart.fish.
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
function qelstart --description 'Run qelstart, then change into the directory it ended in'
    set -l temporary /tmp
    if test -n "$TMPDIR"
        set temporary $TMPDIR
    end
    set -l record (command mktemp "$temporary/qelstart.XXXXXXXXXX")
    or begin
        # Without a record of its own the call runs the program and stays.
        command qelstart $argv
        return
    end
    # When an interrupt or quit signal ends the program, an interactive fish
    # drops the rest of this function, and one that is not interactive ends
    # itself unless the signal is watched. So the signals are watched for the
    # call, and the record is removed at the next prompt or when fish exits
    # if the function does not get to it.
    function __qelstart_watch --on-signal SIGINT --on-signal SIGQUIT
    end
    function __qelstart_forget --on-event fish_prompt --on-event fish_exit --inherit-variable record
        command rm -f -- $record
        functions --erase __qelstart_watch __qelstart_forget
    end
    QEL_CWD_FILE=$record command qelstart $argv
    set -l qelstart_status $status
    # The file holds the path alone, taken whole as one value.
    set -l dir (string collect --no-trim-newlines < $record)
    __qelstart_forget
    if string match -q '/*' -- "$dir"; and test -d "$dir"
        cd "$dir"
    end
    return $qelstart_status
end
