// DOS paths taken apart component by component, the same on every host;
// not for the program.
#ifndef QEL_PLATFORM_COMMON_DOS_PATH_H
#define QEL_PLATFORM_COMMON_DOS_PATH_H

#include "platform/common/dos_names.h"

enum ComponentKind {
	COMPONENT_END,     // no more components
	COMPONENT_HERE,    // "."
	COMPONENT_UP,      // ".."
	COMPONENT_NAME,    // a valid DOS name, in `name`
	COMPONENT_INVALID, // anything else: the path names nothing
};

struct PathComponent {
	ComponentKind kind;
	bool is_last; // nothing but a separator follows
	char name[DOS_NAME_MAX + 1];
};

/// True for "/" and "\", which both separate DOS path components.
bool is_path_separator(char c);

/// Reads the component of a DOS path at `*cursor` and moves the cursor past it.
PathComponent next_component(const char **cursor);

#endif
