// DOS's rules for running the command interpreter (INT 21h 4B00h): COMSPEC
// found by its name, an interpreter path of at most 127 characters, a
// command tail of at most 128 bytes made of the switch character, "c " and
// the command, and an environment copy under 8192 bytes.
#include "platform/common/command_rules.h"

#include <cstring>

static const char switch_character = '/';

static char capital(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

const char *find_comspec(char *const *environment, bool fold_case)
{
	static const char name[] = "COMSPEC=";
	for (char *const *entry = environment; *entry != nullptr; entry++) {
		size_t i = 0;
		while (i < sizeof name - 1 && (fold_case ? capital((*entry)[i]) : (*entry)[i]) == name[i])
			i++;
		if (i == sizeof name - 1)
			return *entry + i;
	}
	return nullptr;
}

// The size of DOS's copy of the environment for `program`: each string with
// its NUL, a NUL, the word 1, the program's path and its NUL.
static size_t environment_size(char *const *environment, const char *program)
{
	size_t size = 0;
	for (char *const *entry = environment; *entry != nullptr; entry++)
		size += strlen(*entry) + 1;
	return size + 1 + 2 + strlen(program) + 1;
}

bool prepare_command(const char *comspec, const char *command, char *const *environment, char tail[TAIL_MAX])
{
	if (strlen(comspec) > PROGRAM_PATH_MAX)
		return false;
	size_t length = strlen(command);
	if (length + 5 > TAIL_MAX)
		return false;
	if (environment_size(environment, comspec) >= ENVIRONMENT_MAX)
		return false;
	tail[0] = switch_character;
	tail[1] = 'c';
	tail[2] = ' ';
	memcpy(tail + 3, command, length + 1);
	return true;
}
