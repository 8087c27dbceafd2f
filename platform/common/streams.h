// Internals of the file streams shared by both hosts, and the two host
// calls they stand on; not for the program.
#ifndef QEL_PLATFORM_COMMON_STREAMS_H
#define QEL_PLATFORM_COMMON_STREAMS_H

#include <cstddef>
#include <cstdint>

struct Stream;

// A host's open file: a file descriptor on POSIX, a HANDLE on Windows.
typedef intptr_t HostHandle;

/// Sets up the standard streams on handles 0, 1 and 2: standard output
/// unbuffered when `output_is_device`, else buffered in 512 bytes.
void start_streams(const HostHandle standard_handles[3], bool output_is_device);

/// The standard output stream (handle 1).
Stream *standard_output();

/// Appends `length` bytes to `stream` in text mode (LF as CR LF); 0, or -1 when a write failed.
int stream_write(Stream *stream, const char *bytes, size_t length);

/// Gives a free file stream slot for `handle`, buffered; nullptr when all 20 are taken.
Stream *open_stream(HostHandle handle);

/// The slot number of `stream` (0 to 19), for a host's own record of a file stream.
int stream_slot(const Stream *stream);

/// Writes out what `stream` holds; 0, or -1 when the write failed.
int stream_flush(Stream *stream);

// Defined by each host.

/// Writes all `length` bytes to `handle`, retrying partial writes; 0, or -1 on failure.
int host_write(HostHandle handle, const void *bytes, size_t length);

/// Closes the file stream of slot `slot` on `handle` once its last bytes are
/// out (`written` is false when a write failed); 0, or -1 when the close failed.
int host_close_file(int slot, HostHandle handle, bool written);

#endif
