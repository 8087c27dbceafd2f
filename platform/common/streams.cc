// File streams, the same on every host: 20 slots, the first five held by the
// standard streams. Every stream is in text mode (LF goes out as CR LF). A
// buffered stream holds 512 bytes and writes them out in one write when full
// and at close; standard output is unbuffered when handle 1 is a character
// device. The host only writes bytes and closes files (host_write,
// host_close_file).
//
// Below its 512-byte buffer a file stream gathers what those writes give
// into host writes of 64 KiB, the last part at close: the file is the
// layer's own new file until it takes the catalogue's name, so nobody sees
// the difference but a network drive, where each host write is a round trip.
// A host write that fails drops the rest of the stream as before.
#include "platform/dos.h"
#include "platform/common/streams.h"

#include <cstring>

enum { STREAM_SLOTS = 20, STANDARD_SLOTS = 5, STREAM_BUFFER = 512, GATHER_BYTES = 64 * 1024 };

struct Stream {
	HostHandle handle;
	bool open;
	bool in_use;
	bool buffered;
	bool failed; // a write failed: later output is dropped, and a file is given up at close
	size_t count;
	char buffer[STREAM_BUFFER];
};

static Stream streams[STREAM_SLOTS];

// What each file stream's full buffers have given, not yet written to the host.
static char gathered[STREAM_SLOTS - STANDARD_SLOTS][GATHER_BYTES];
static size_t gathered_count[STREAM_SLOTS - STANDARD_SLOTS];

void start_streams(const HostHandle standard_handles[3], bool output_is_device)
{
	for (int slot = 0; slot < STANDARD_SLOTS; slot++) {
		streams[slot].open = slot <= 2;
		streams[slot].handle = slot <= 2 ? standard_handles[slot] : 0;
		streams[slot].in_use = true;
	}
	streams[1].buffered = !output_is_device;
}

Stream *standard_output()
{
	return &streams[1];
}

int stream_slot(const Stream *stream)
{
	return static_cast<int>(stream - streams);
}

// Writes out the bytes gathered below file stream `stream`, if any; false when the write failed.
static bool write_gathered(Stream *stream)
{
	int at = stream_slot(stream) - STANDARD_SLOTS;
	if (at < 0 || gathered_count[at] == 0)
		return true;
	size_t n = gathered_count[at];
	gathered_count[at] = 0;
	return host_write(stream->handle, gathered[at], n) == 0;
}

// A standard stream's buffer goes to the host at once; a file stream's is
// gathered, and the gather written out as it fills (64 KiB is a whole
// number of 512-byte buffers).
int stream_flush(Stream *stream)
{
	if (stream->count == 0)
		return stream->failed ? -1 : 0;
	size_t count = stream->count;
	stream->count = 0;
	if (stream->failed) {
		return -1;
	} else if (stream < &streams[STANDARD_SLOTS]) {
		stream->failed = host_write(stream->handle, stream->buffer, count) != 0;
	} else {
		int at = stream_slot(stream) - STANDARD_SLOTS;
		if (gathered_count[at] + count > GATHER_BYTES && !write_gathered(stream)) {
			stream->failed = true;
			return -1;
		}
		memcpy(gathered[at] + gathered_count[at], stream->buffer, count);
		gathered_count[at] += count;
		if (gathered_count[at] == GATHER_BYTES)
			stream->failed = !write_gathered(stream);
	}
	return stream->failed ? -1 : 0;
}

// Adds `length` bytes to the buffer in text mode, each LF as CR LF, writing
// out a full buffer before a byte goes into it (so a buffer filled to the
// brim waits for the next byte). Texts are short, a name or a line: a plain
// loop over them costs least.
static void buffer_text(Stream *stream, const char *bytes, size_t length)
{
	size_t count = stream->count;
	if (length <= (STREAM_BUFFER - count) / 2) {
		// Room for the text even were it all line ends: no full buffer on the way.
		for (size_t i = 0; i < length; i++) {
			if (bytes[i] == '\n')
				stream->buffer[count++] = '\r';
			stream->buffer[count++] = bytes[i];
		}
		stream->count = count;
		return;
	}
	for (size_t i = 0; i < length; i++) {
		if (bytes[i] == '\n') {
			if (count == STREAM_BUFFER) {
				stream->count = count;
				stream_flush(stream);
				count = 0;
			}
			stream->buffer[count++] = '\r';
		}
		if (count == STREAM_BUFFER) {
			stream->count = count;
			stream_flush(stream);
			count = 0;
		}
		stream->buffer[count++] = bytes[i];
	}
	stream->count = count;
}

int stream_write(Stream *stream, const char *bytes, size_t length)
{
	if (!stream->open)
		return -1;
	if (stream < &streams[STANDARD_SLOTS])
		stream->failed = false; // a failed screen write loses that text only
	buffer_text(stream, bytes, length);
	if (!stream->buffered)
		stream_flush(stream);
	return stream->failed ? -1 : 0;
}

Stream *open_stream(HostHandle handle)
{
	for (int slot = STANDARD_SLOTS; slot < STREAM_SLOTS; slot++) {
		Stream *stream = &streams[slot];
		if (stream->in_use)
			continue;
		stream->handle = handle;
		stream->open = true;
		stream->in_use = true;
		stream->buffered = true;
		stream->failed = false;
		stream->count = 0;
		gathered_count[slot - STANDARD_SLOTS] = 0;
		return stream;
	}
	return nullptr;
}

int put_text(const char *text, Stream *stream)
{
	size_t length = strlen(text);
	// A text that fits the buffer of a file stream and holds no line end, the
	// usual case (a name, a comma), goes straight into the buffer.
	if (stream >= &streams[STANDARD_SLOTS] && stream->open && stream->buffered && !stream->failed &&
	    length <= STREAM_BUFFER - stream->count && memchr(text, '\n', length) == nullptr) {
		memcpy(stream->buffer + stream->count, text, length);
		stream->count += length;
	} else if (stream_write(stream, text, length) != 0) {
		return -1;
	}
	return length == 0 ? 0 : static_cast<unsigned char>(text[length - 1]);
}

int close_file(Stream *stream)
{
	int status = stream_flush(stream);
	if (status == 0 && !write_gathered(stream))
		status = -1;
	if (host_close_file(stream_slot(stream), stream->handle, status == 0) != 0)
		status = -1;
	stream->open = false;
	stream->in_use = false;
	return status;
}
