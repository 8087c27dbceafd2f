// Internals shared by the Win32 stand-in's files; not for the program.
#ifndef QEL_PLATFORM_WIN32_HOST_H
#define QEL_PLATFORM_WIN32_HOST_H

#include "platform/common/start.h"
#include "platform/common/streams.h"

#include <cstddef>

enum { HOST_PATH_MAX = 1024 };

/// Marks whether the command interpreter runs: meanwhile Ctrl-C and
/// Ctrl-Break are the child's, not this process's end.
void set_child_running(bool running);

/// Resolves a DOS path (OEM code page) on the current drive to a host path
/// in `host` (`size` wide characters); 0, or -1 when a component is not a DOS
/// name or the path is too long. A missing last component is spelt in capitals.
int resolve_dos_path(const char *dos_path, wchar_t *host, size_t size);

/// Marks the new files of catalogues still being written to go when their
/// handles close, so that a process ended by a console event leaves the old
/// catalogues as they were and nothing beside them.
void discard_open_catalogues();

/// Makes DOS names fold the OEM code page's letters from 80h up to
/// capitals, as DOS does (its own table for code page 437).
void start_oem_capitals();

/// Converts the wide host name `wide` to the OEM code page in `out` (`size`
/// bytes); false when a character has no OEM form or it does not fit.
bool oem_name(const wchar_t *wide, char *out, size_t size);

/// The time `ticks` (a FILETIME: 100-nanosecond intervals since 1601-01-01
/// UTC, from 1970 on) as whole seconds since 1970-01-01 UTC in `seconds` and
/// the hundredths of a second past them, cut rather than rounded, in `hundredths`.
void time_of_file_time(unsigned long long ticks, long long *seconds, int *hundredths);

#endif
