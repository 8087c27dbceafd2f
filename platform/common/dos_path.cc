// DOS paths: "/" and "\" both separate components; "." and ".." are kept
// apart from names, and a name must be a valid DOS name.
#include "platform/common/dos_path.h"

#include <cstring>

bool is_path_separator(char c)
{
	return c == '/' || c == '\\';
}

PathComponent next_component(const char **cursor)
{
	PathComponent component = {};
	const char *p = *cursor;
	while (is_path_separator(*p))
		p++;
	const char *start = p;
	while (*p != '\0' && !is_path_separator(*p))
		p++;
	*cursor = p;
	size_t n = static_cast<size_t>(p - start);
	component.is_last = *p == '\0' || (is_path_separator(*p) && p[1] == '\0');
	if (n == 0)
		component.kind = COMPONENT_END;
	else if (n == 1 && start[0] == '.')
		component.kind = COMPONENT_HERE;
	else if (n == 2 && start[0] == '.' && start[1] == '.')
		component.kind = COMPONENT_UP;
	else if (n > DOS_NAME_MAX)
		component.kind = COMPONENT_INVALID;
	else {
		memcpy(component.name, start, n);
		component.name[n] = '\0';
		component.kind = is_dos_name(component.name) ? COMPONENT_NAME : COMPONENT_INVALID;
	}
	return component;
}
