// What the host offers beyond POSIX.1-2008, as named abilities, each 1 where
// the host has it and 0 where the plain POSIX way serves instead. The
// portable build (QEL_PORTABLE) sets every one to 0, so that the code a
// host without them runs is built and tested here too. Each is always
// defined: test it with #if or in an expression, never with #ifdef.
#ifndef QEL_PLATFORM_POSIX_HOST_FEATURES_H
#define QEL_PLATFORM_POSIX_HOST_FEATURES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(QEL_PORTABLE) || !defined(__linux__)
#define QEL_LINUX 0
#else
#define QEL_LINUX 1
#endif

// Directories read into a buffer of the caller's (else readdir).
#define HAVE_GETDENTS64 QEL_LINUX
// A status that asks the filesystem for no more than the look-up gave (else fstatat, fstat).
#if QEL_LINUX && defined(STATX_BASIC_STATS)
#define HAVE_STATX 1
#else
#define HAVE_STATX 0
#endif
// Entries held open without being opened for reading (else only their status).
#if QEL_LINUX && defined(O_PATH)
#define HAVE_O_PATH 1
#else
#define HAVE_O_PATH 0
#endif
// Open files reached by the name /proc/self/fd gives them (else by their path, or not at all).
#define HAVE_PROC_FD QEL_LINUX
// New files without a name in their directory (else named aside files).
#if QEL_LINUX && defined(O_TMPFILE)
#define HAVE_O_TMPFILE 1
#else
#define HAVE_O_TMPFILE 0
#endif
// Files that live in memory only (else an unnamed file in the temporary directory).
#define HAVE_MEMFD QEL_LINUX
// Extended attributes and the ACL by Linux's calls (else none are carried over).
#define HAVE_XATTR QEL_LINUX
// A clock for spans of time that counts a machine's sleep (else CLOCK_MONOTONIC).
#if QEL_LINUX && defined(CLOCK_BOOTTIME)
#define HAVE_CLOCK_BOOTTIME 1
#else
#define HAVE_CLOCK_BOOTTIME 0
#endif
// A flush of a file's data without its other metadata (else fsync).
#if !defined(QEL_PORTABLE) && defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
#define HAVE_FDATASYNC 1
#else
#define HAVE_FDATASYNC 0
#endif

#endif
