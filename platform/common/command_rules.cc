// DOS's rules for running the command interpreter (INT 21h 4B00h): COMSPEC
// found by its name, and a command tail of at most 128 bytes made of the
// switch character, "c " and the command. DOS's other limits, an
// interpreter path of 127 characters and an environment copy under 8192
// bytes, were the size of its buffers and its memory: each host passes the
// path and the environment whole, up to its own limits.
#include "platform/common/command_rules.h"

#include <cstring>

static const char switch_character = '/';

const char *find_comspec(char *const *environment)
{
	static const char name[] = "COMSPEC=";
	for (char *const *entry = environment; *entry != nullptr; entry++)
		if (strncmp(*entry, name, sizeof name - 1) == 0)
			return *entry + sizeof name - 1;
	return nullptr;
}

bool make_command_tail(const char *command, char tail[TAIL_MAX])
{
	size_t length = strlen(command);
	if (length + 5 > TAIL_MAX)
		return false;
	tail[0] = switch_character;
	tail[1] = 'c';
	tail[2] = ' ';
	memcpy(tail + 3, command, length + 1);
	return true;
}
