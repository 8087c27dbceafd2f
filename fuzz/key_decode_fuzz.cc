// Fuzz target: the key decoder gives out every input byte or consumes it as
// part of one whole sequence, invents nothing, and never waits with a full
// buffer; fed the same bytes all at once or as they arrive, it gives the same
// keys. In a UTF-8 locale a UTF-8 character is never split, and what it
// takes as one is a valid character (checked against a decoder written on
// the code point); elsewhere every byte from 80h is a key of its own, or
// Alt's with ESC before it. Every input is decoded both ways.
#include "platform/posix/key_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static const unsigned char scan_codes[] = {
	0x00, 0x0f, 0x47, 0x48, 0x49, 0x4b, 0x4d, 0x4f, 0x50, 0x51, 0x52, 0x53, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
	0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86,
	// Alt with a letter or a digit.
	0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24,
	0x25, 0x26, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f,
	0x80, 0x81,
};

// The length of the well-formed UTF-8 character at the front of `bytes`
// (whole within `length`), or 0: decoded to its code point, which must need
// that many bytes and be no surrogate and at most 10FFFFh.
static size_t utf8_character(const uint8_t *bytes, size_t length)
{
	size_t size;
	uint32_t code;
	if ((bytes[0] & 0xe0) == 0xc0)
		size = 2, code = bytes[0] & 0x1f;
	else if ((bytes[0] & 0xf0) == 0xe0)
		size = 3, code = bytes[0] & 0x0f;
	else if ((bytes[0] & 0xf8) == 0xf0)
		size = 4, code = bytes[0] & 0x07;
	else
		return 0;
	if (length < size)
		return 0;
	for (size_t i = 1; i < size; i++) {
		if ((bytes[i] & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (bytes[i] & 0x3f);
	}
	static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
	if (code < least[size] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
		return 0;
	return size;
}

// Whether `byte` is the lead byte of some well-formed UTF-8 character.
static bool utf8_lead(uint8_t byte)
{
	return byte >= 0xc2 && byte <= 0xf4;
}

// One decoded key as a check sees it, `utf8` as the decoder was told.
static void check_key(const KeyDecode &key, const uint8_t *bytes, size_t length, SequenceRest before,
		      SequenceRest after, bool utf8)
{
	if (key.consumed > length)
		abort();
	if (key.count == 1) {
		// A byte given as it stands, never from inside a sequence.
		if (before != REST_NONE || after != REST_NONE || key.consumed != 1 || key.codes[0] != bytes[0])
			abort();
		// A whole character is never split, nor is ESC taken from one after it.
		if (utf8 && (utf8_character(bytes, length) > 0 ||
			     (bytes[0] == 0x1b && length > 1 && utf8_character(bytes + 1, length - 1) > 0)))
			abort();
		if (!utf8 && bytes[0] == 0x1b && length > 1 && bytes[1] >= 0x80)
			abort();
	} else if (key.count == 2) {
		if (key.codes[0] != 0 || std::memchr(scan_codes, key.codes[1], sizeof scan_codes) == nullptr)
			abort();
		// Without ESC, only a UTF-8 character is more than a byte.
		if (before == REST_NONE && bytes[0] != 0x1b &&
		    (!utf8 || key.consumed != utf8_character(bytes, length) || key.consumed == 0 || key.codes[1] != 0))
			abort();
		if (before == REST_NONE && bytes[0] == 0x1b && key.consumed < 2)
			abort();
		if (after != REST_NONE)
			abort();
	} else if (key.count == 0) {
		// Bytes of a sequence that goes on.
		if (key.consumed > 0 && after == REST_NONE)
			abort();
	} else {
		abort();
	}
}

// The properties for `data` decoded with `utf8` as the locale would set it.
static void check_input(const uint8_t *data, size_t size, bool utf8)
{
	// All at once, nothing more to come: every call makes progress.
	SequenceRest rest = REST_NONE;
	size_t at = 0;
	while (at < size || rest != REST_NONE) {
		SequenceRest before = rest;
		KeyDecode key = decode_key(data + at, size - at, false, utf8, &rest);
		check_key(key, data + at, size - at, before, rest, utf8);
		if (key.consumed == 0 && key.count == 0)
			abort();
		// With more to come, the decoder waits only while a sequence is
		// unfinished and never past the longest one it keeps, or takes part
		// of a sequence that goes on; otherwise it decides as it does with
		// nothing more to come.
		SequenceRest waiting_rest = before;
		KeyDecode waiting = decode_key(data + at, size - at, true, utf8, &waiting_rest);
		if (waiting.consumed == 0 && waiting.count == 0) {
			if (size - at >= KEY_SEQUENCE_MAX ||
			    (before == REST_NONE && data[at] != 0x1b && !(utf8 && utf8_lead(data[at]))))
				abort();
		} else if (waiting.count == 0) {
			if (waiting_rest == REST_NONE || (key.count > 0 && waiting.consumed > key.consumed))
				abort();
		} else if (waiting.consumed != key.consumed || waiting.count != key.count ||
			   std::memcmp(waiting.codes, key.codes, sizeof key.codes) != 0 || waiting_rest != rest) {
			abort();
		}
		at += key.consumed;
	}

	// As the bytes arrive one by one into a buffer of KEY_SEQUENCE_MAX, as
	// read_key keeps them: the buffer never overflows.
	unsigned char pending[KEY_SEQUENCE_MAX];
	size_t pending_count = 0;
	rest = REST_NONE;
	for (size_t i = 0; i <= size; i++) {
		bool last = i == size;
		if (!last) {
			if (pending_count == sizeof pending)
				abort();
			pending[pending_count++] = data[i];
		}
		for (;;) {
			SequenceRest before = rest;
			KeyDecode key = decode_key(pending, pending_count, !last, utf8, &rest);
			check_key(key, pending, pending_count, before, rest, utf8);
			if (key.consumed == 0 && key.count == 0)
				break;
			std::memmove(pending, pending + key.consumed, pending_count - key.consumed);
			pending_count -= key.consumed;
			if (last && pending_count == 0 && rest == REST_NONE)
				break;
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	check_input(data, size, true);
	check_input(data, size, false);
	return 0;
}
