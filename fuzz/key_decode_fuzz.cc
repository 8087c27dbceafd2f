// Fuzz target: the key decoder gives out every input byte or consumes it as
// part of one whole sequence, and invents nothing.
#include "platform/posix/key_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static const unsigned char scan_codes[] = {0x47, 0x48, 0x49, 0x4b, 0x4d, 0x4f, 0x50, 0x51, 0x52, 0x53, 0x3b, 0x3c,
					   0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size_t at = 0;
	while (at < size) {
		const unsigned char *bytes = data + at;
		size_t length = size - at;
		KeyDecode final_key = decode_key(bytes, length, false);
		if (final_key.consumed < 1 || final_key.consumed > length)
			abort();
		if (final_key.count == 1) {
			// A byte given as it stands.
			if (final_key.consumed != 1 || final_key.codes[0] != bytes[0])
				abort();
		} else if (final_key.count == 2) {
			if (bytes[0] != 0x1b || final_key.consumed < 3 || final_key.codes[0] != 0 ||
			    std::memchr(scan_codes, final_key.codes[1], sizeof scan_codes) == nullptr)
				abort();
		} else if (final_key.count == 0) {
			// An unknown sequence, consumed whole.
			if (bytes[0] != 0x1b || final_key.consumed < 3)
				abort();
		} else {
			abort();
		}
		// With more input to come the decoder waits only while a sequence is
		// unfinished, and never past the longest one it keeps.
		KeyDecode waiting = decode_key(bytes, length, true);
		if (waiting.consumed == 0) {
			if (bytes[0] != 0x1b || length >= KEY_SEQUENCE_MAX)
				abort();
		} else if (waiting.consumed != final_key.consumed || waiting.count != final_key.count ||
			   std::memcmp(waiting.codes, final_key.codes, sizeof waiting.codes) != 0) {
			abort();
		}
		at += final_key.consumed;
	}
	return 0;
}
