// Decoding of the bytes a terminal sends for a key into DOS key codes.
#ifndef QEL_PLATFORM_POSIX_KEY_DECODE_H
#define QEL_PLATFORM_POSIX_KEY_DECODE_H

#include <cstddef>

struct KeyDecode {
	size_t consumed;         // bytes taken from the front of the input; 0: wait for more
	int count;               // key codes given: 0, 1, or 2 (0 and a scan code)
	unsigned char codes[2];
};

/// Decodes the key at the front of `bytes`. A cursor or function key's
/// escape sequence gives 0 and its PC scan code, an unknown complete sequence
/// is consumed and gives nothing, and any other byte is given as it stands.
/// While `more_may_come`, a sequence that has begun but not ended gives
/// consumed 0; otherwise its ESC is given alone.
KeyDecode decode_key(const unsigned char *bytes, size_t length, bool more_may_come);

enum { KEY_SEQUENCE_MAX = 32 };

#endif
