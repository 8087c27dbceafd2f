// File streams: 20 slots, the first five held by the standard streams. Every
// stream is in text mode (LF goes out as CR LF). A buffered stream holds 512
// bytes and writes them out in one write when full and at close; standard
// output is unbuffered when handle 1 is a character device.
#include "platform/dos.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { STREAM_SLOTS = 20, STANDARD_SLOTS = 5, STREAM_BUFFER = 512 };

struct Stream {
	int fd;
	bool in_use;
	bool buffered;
	bool failed; // a write failed: later output is dropped, so a file holds a prefix
	size_t count;
	char buffer[STREAM_BUFFER];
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
		return stream;
	}
	return nullptr;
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

int close_file(Stream *stream)
{
	int status = stream_flush(stream);
	if (close(stream->fd) != 0 && errno != EINTR)
		status = -1;
	stream->fd = -1;
	stream->in_use = false;
	return status;
}
