// Decoding of the bytes a terminal sends for a key into DOS key codes.
#ifndef QEL_PLATFORM_POSIX_KEY_DECODE_H
#define QEL_PLATFORM_POSIX_KEY_DECODE_H

#include <cstddef>

// The part of a sequence still to come after the decoder has taken its
// start: a string sequence (OSC, DCS, APC, PM, SOS) up to its ST or BEL, or
// a control sequence too long to keep whole, up to its final byte.
enum SequenceRest { REST_NONE, REST_STRING, REST_CONTROL };

struct KeyDecode {
	size_t consumed;         // bytes taken from the front of the input
	int count;               // key codes given: 0, 1, or 2 (0 and a scan code)
	unsigned char codes[2];
};

/// Decodes the key at the front of `bytes`, with `*rest` the sequence the
/// previous calls left unfinished (REST_NONE at first). A known escape
/// sequence gives 0 and its PC scan code, ESC and a letter or digit (Alt)
/// gives 0 and that key's scan code, any other complete sequence gives 0
/// and 0, and so does a character beyond ASCII with or without ESC before
/// it: with `utf8` (the locale's character type is UTF-8) a UTF-8
/// character, else any byte from 80h after ESC; any other byte is given as
/// it stands. Consumed 0 with no code: wait for more (only while
/// `more_may_come`). Consumed bytes with no code: the start of a sequence
/// that goes on (`*rest` says how). Without `more_may_come`, an unfinished
/// sequence gives its ESC (or a UTF-8 character its lead byte) alone, or
/// ends the rest of one already begun (then consumed may be 0 with the key
/// 0, 0).
KeyDecode decode_key(const unsigned char *bytes, size_t length, bool more_may_come, bool utf8, SequenceRest *rest);

/// Whether the unfinished bytes at the front of `bytes`, with `rest` as
/// decode_key left it, are ESC alone (a lone Escape, or one after Alt's
/// ESC), which only a short wait tells from the start of a sequence; false
/// once a sequence or a character has begun.
bool is_lone_escape(const unsigned char *bytes, size_t length, SequenceRest rest);

enum { KEY_SEQUENCE_MAX = 32 };

#endif
