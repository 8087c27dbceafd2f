// DOS's rules for starting the command interpreter that hold on every host:
// COMSPEC found by its name, and the command tail.
#ifndef QEL_PLATFORM_COMMON_COMMAND_RULES_H
#define QEL_PLATFORM_COMMON_COMMAND_RULES_H

enum { TAIL_MAX = 128 };

/// The value of COMSPEC in `environment` ("NAME=value" strings, nullptr-ended),
/// its name matched exactly; nullptr when it is absent.
const char *find_comspec(char *const *environment);

/// The tail's text for `command` (the switch character, "c " and the
/// command, without count byte and CR) in `tail`; false when the tail would
/// be over the 128 bytes DOS takes, and then nothing runs.
bool make_command_tail(const char *command, char tail[TAIL_MAX]);

#endif
