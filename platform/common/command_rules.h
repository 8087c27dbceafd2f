// DOS's rules for starting the command interpreter, the same on every host:
// COMSPEC, the command tail and the size of the environment copy.
#ifndef QEL_PLATFORM_COMMON_COMMAND_RULES_H
#define QEL_PLATFORM_COMMON_COMMAND_RULES_H

enum { TAIL_MAX = 128, ENVIRONMENT_MAX = 8192, PROGRAM_PATH_MAX = 127 };

/// The value of COMSPEC in `environment` ("NAME=value" strings, nullptr-ended),
/// its name matched exactly or, with `fold_case`, without regard to ASCII
/// case; nullptr when it is absent.
const char *find_comspec(char *const *environment, bool fold_case);

/// Prepares DOS's start of `comspec` for `command`: the tail's text (the
/// switch character, "c " and the command, without count byte and CR) into
/// `tail`; false when DOS would run nothing: an interpreter path over the
/// 127 characters DOS passes (never a cut one), a tail over 128 bytes, or a
/// copy of `environment` of 8192 bytes or more.
bool prepare_command(const char *comspec, const char *command, char *const *environment, char tail[TAIL_MAX]);

#endif
