// File streams: 20 slots, the first five held by the standard streams. Every
// stream is in text mode (LF goes out as CR LF). A buffered stream holds 512
// bytes and writes them out in one write when full and at close; standard
// output is unbuffered when handle 1 is a character device.
//
// A file stream may be written aside: its bytes go to a new file in the same
// directory, which takes the name it stands in for at close, in one rename.
// A reader of that name sees the old file or the new one, whole, and a run
// that dies part-way leaves the old one. After a failed write nothing more
// reaches the file, and at close the new file is thrown away.
#include "platform/dos.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { STREAM_SLOTS = 20, STANDARD_SLOTS = 5, STREAM_BUFFER = 512 };

struct Stream {
	int fd;
	bool in_use;
	bool buffered;
	bool failed; // a write failed: later output is dropped
	size_t count;
	char buffer[STREAM_BUFFER];
	// Written aside: the directory, the new file's name there, and the name
	// it takes at close. directory_fd is -1 for a stream written in place.
	volatile sig_atomic_t directory_fd;
	char aside_name[ASIDE_NAME_MAX + 1];
	char final_name[HOST_NAME_MAX_BYTES + 1];
};

static Stream streams[STREAM_SLOTS];

int write_all(int fd, const void *bytes, size_t length)
{
	const char *p = static_cast<const char *>(bytes);
	while (length > 0) {
		ssize_t n = write(fd, p, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return -1;
		p += n;
		length -= static_cast<size_t>(n);
	}
	return 0;
}

void open_standard_handles()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		int opened = open("/dev/null", O_RDWR);
		if (opened >= 0 && opened != fd) {
			dup2(opened, fd);
			close(opened);
		}
	}
}

void start_streams()
{
	for (int fd = 0; fd < STANDARD_SLOTS; fd++) {
		streams[fd].fd = fd <= 2 ? fd : -1;
		streams[fd].in_use = true;
	}
	struct stat st;
	streams[1].buffered = !(fstat(1, &st) == 0 && S_ISCHR(st.st_mode));
}

Stream *standard_output()
{
	return &streams[1];
}

int stream_flush(Stream *stream)
{
	if (stream->count == 0)
		return stream->failed ? -1 : 0;
	size_t count = stream->count;
	stream->count = 0;
	if (stream->failed || write_all(stream->fd, stream->buffer, count) != 0) {
		stream->failed = true;
		return -1;
	}
	return 0;
}

// Adds one byte to the buffer, writing out a full buffer first.
static void buffer_byte(Stream *stream, char c)
{
	if (stream->count == STREAM_BUFFER)
		stream_flush(stream);
	stream->buffer[stream->count++] = c;
}

int stream_write(Stream *stream, const char *bytes, size_t length)
{
	if (stream->fd < 0)
		return -1;
	if (stream < &streams[STANDARD_SLOTS])
		stream->failed = false; // a failed screen write loses that text only
	bool flush_now = !stream->buffered;
	for (size_t i = 0; i < length; i++) {
		if (bytes[i] == '\n')
			buffer_byte(stream, '\r');
		buffer_byte(stream, bytes[i]);
	}
	if (flush_now)
		stream_flush(stream);
	return stream->failed ? -1 : 0;
}

Stream *open_stream(int fd)
{
	for (int slot = STANDARD_SLOTS; slot < STREAM_SLOTS; slot++) {
		Stream *stream = &streams[slot];
		if (stream->in_use)
			continue;
		stream->fd = fd;
		stream->in_use = true;
		stream->buffered = true;
		stream->failed = false;
		stream->count = 0;
		stream->directory_fd = -1;
		return stream;
	}
	return nullptr;
}

Stream *open_aside_stream(int fd, int directory_fd, const char *aside_name, const char *final_name)
{
	if (strlen(aside_name) > ASIDE_NAME_MAX || strlen(final_name) > HOST_NAME_MAX_BYTES)
		return nullptr;
	Stream *stream = open_stream(fd);
	if (stream == nullptr)
		return nullptr;
	strcpy(stream->aside_name, aside_name);
	strcpy(stream->final_name, final_name);
	stream->directory_fd = directory_fd;
	return stream;
}

void discard_aside_files()
{
	for (int slot = STANDARD_SLOTS; slot < STREAM_SLOTS; slot++) {
		int directory_fd = streams[slot].directory_fd;
		if (streams[slot].in_use && directory_fd >= 0)
			unlinkat(directory_fd, streams[slot].aside_name, 0);
	}
}

int put_text(const char *text, Stream *stream)
{
	size_t length = 0;
	while (text[length] != '\0')
		length++;
	if (stream_write(stream, text, length) != 0)
		return -1;
	return length == 0 ? 0 : static_cast<unsigned char>(text[length - 1]);
}

// Closing a stream written aside: a whole new file takes its name, and one
// that met a failed write is removed, leaving the old file as it was.
int close_file(Stream *stream)
{
	int status = stream_flush(stream);
	if (close(stream->fd) != 0 && errno != EINTR)
		status = -1;
	int directory_fd = stream->directory_fd;
	if (directory_fd >= 0) {
		if (status == 0 && renameat(directory_fd, stream->aside_name, directory_fd, stream->final_name) != 0)
			status = -1;
		if (status != 0)
			unlinkat(directory_fd, stream->aside_name, 0);
		stream->directory_fd = -1;
		close(directory_fd);
	}
	stream->fd = -1;
	stream->in_use = false;
	return status;
}
