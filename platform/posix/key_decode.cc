// Terminal key sequences (ECMA-48 syntax) and the PC scan codes they stand for.
//
//   CSI = ESC [ , SS3 = ESC O ; both may carry parameters (CSI 1;5A, SS3 2P)
// The keyboard waits briefly after a lone ESC (it may be the Escape key)
// and longer for the rest of a sequence once one has begun.
//   CSI or SS3 A / B / C / D       Up 48h, Down 50h, Right 4Dh, Left 4Bh
//   CSI or SS3 a / b / c / d       the same keys with a modifier (rxvt)
//   CSI or SS3 H / F               Home 47h, End 4Fh
//   CSI or SS3 P..S                F1 to F4 (3Bh..3Eh)
//   CSI Z, ESC Tab                 Shift-Tab 0Fh
//   CSI 1~ 7~ Home, 4~ 8~ End, 2~ Ins 52h, 3~ Del 53h, 5~ PgUp 49h, 6~ PgDn 51h
//   CSI 11~..15~                   F1 to F5 (3Bh..3Fh)
//   CSI 17~..21~                   F6 to F10 (40h..44h)
//   CSI 23~, 24~                   F11 85h, F12 86h
//   CSI n^ / n@ / n$               the same as n~ with a modifier (rxvt)
//   CSI [ A..E (Linux console)     F1 to F5
//   ESC a..z, ESC A..Z, ESC 0..9   Alt and that key: 0 and its PC scan code
//   ESC ESC key                    Alt and a key (meta sent as ESC): the key
//   OSC, DCS, APC, PM, SOS         ESC ] / P / _ / ^ / X ... ended by ST (ESC \) or BEL
//   CSI M b x y                    an X10 mouse report: three bytes from 32 up
//   CSI < b;x;y M or m, CSI b;x;y M  SGR and urxvt mouse reports (ordinary CSI)
//   C2..DF, E0..EF, F0..F4 lead    a UTF-8 character of 2, 3 or 4 bytes
//                                  (where the locale's character type is UTF-8)
//   ESC and a character from 80h   Alt with that character (a UTF-8 one, or
//                                  any byte from 80h elsewhere)
// Modifier parameters are accepted and dropped. Any other complete sequence
// (a function key beyond F12, a focus or paste report, a mouse report, a
// terminal's reply, ESC and some other byte, a string sequence) is one key
// press, given as 0 then 0, so a program waiting for "any key" sees a key
// and no byte of it stays behind. A UTF-8 character is one key press too,
// given as 0 then 0: DOS has no character for it that the host could know.
// A control sequence longer than KEY_SEQUENCE_MAX is taken up to its final
// byte (or the first byte that cannot continue it). A byte that cannot
// continue a UTF-8 character, and a lead byte whose rest does not come, is a
// key of its own, given as it stands. Where the locale's character type is
// not UTF-8, every byte from 80h is a key of its own, given as it stands.
#include "platform/posix/key_decode.h"
#include "platform/common/alt_keys.h"

enum : unsigned char { ESC = 0x1b, BEL = 0x07 };

// The bytes after CSI M in an X10 mouse report: button, column, row, each 32 up.
enum { MOUSE_REPORT_BYTES = 3, MOUSE_REPORT_LOWEST = 0x20 };

// The scan code given for a complete sequence that names no key.
static const unsigned char UNKNOWN_SCAN = 0;

struct TildeKey {
	int number;
	unsigned char scan;
};

static const TildeKey tilde_keys[] = {
	{1, 0x47}, {2, 0x52}, {3, 0x53}, {4, 0x4f}, {5, 0x49}, {6, 0x51}, {7, 0x47}, {8, 0x4f},
	{11, 0x3b}, {12, 0x3c}, {13, 0x3d}, {14, 0x3e}, {15, 0x3f},
	{17, 0x40}, {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
};

// Scan code of a CSI or SS3 final byte, or 0 when it names no key.
static unsigned char final_scan(unsigned char final)
{
	switch (final) {
	case 'A': case 'a': return 0x48;
	case 'B': case 'b': return 0x50;
	case 'C': case 'c': return 0x4d;
	case 'D': case 'd': return 0x4b;
	case 'H': return 0x47;
	case 'F': return 0x4f;
	case 'P': return 0x3b;
	case 'Q': return 0x3c;
	case 'R': return 0x3d;
	case 'S': return 0x3e;
	case 'Z': return 0x0f;
	default: return UNKNOWN_SCAN;
	}
}

static unsigned char tilde_scan(int number)
{
	for (const TildeKey &key : tilde_keys)
		if (key.number == number)
			return key.scan;
	return UNKNOWN_SCAN;
}

static bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3f; }
static bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2f; }
static bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7e; }

static bool starts_string(unsigned char byte)
{
	return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

static KeyDecode extended(size_t consumed, unsigned char scan)
{
	return KeyDecode{consumed, 2, {0, scan}};
}

static KeyDecode give_byte(unsigned char byte)
{
	return KeyDecode{1, 1, {byte, 0}};
}

static KeyDecode taken(size_t consumed)
{
	return KeyDecode{consumed, 0, {0, 0}};
}

static const KeyDecode wait_for_more = {0, 0, {0, 0}};

// The length of the UTF-8 character `lead` starts (2 to 4), or 0 when it
// starts none (ASCII, a continuation byte, C0, C1, F5 to FF).
static size_t utf8_length(unsigned char lead)
{
	if (lead >= 0xc2 && lead <= 0xdf)
		return 2;
	if (lead >= 0xe0 && lead <= 0xef)
		return 3;
	if (lead >= 0xf0 && lead <= 0xf4)
		return 4;
	return 0;
}

// Whether `byte` may stand at `index` (1 to 3) in the character `lead`
// starts: a continuation byte, its range narrowed after E0, ED, F0 and F4 so
// that no overlong form, surrogate or code point beyond 10FFFFh is one.
static bool continues_utf8(unsigned char lead, size_t index, unsigned char byte)
{
	unsigned char lowest = 0x80, highest = 0xbf;
	if (index == 1) {
		if (lead == 0xe0)
			lowest = 0xa0;
		else if (lead == 0xed)
			highest = 0x9f;
		else if (lead == 0xf0)
			lowest = 0x90;
		else if (lead == 0xf4)
			highest = 0x8f;
	}
	return byte >= lowest && byte <= highest;
}

// A UTF-8 character whose lead byte is at the front of `bytes`: one key, 0
// then 0. A byte that cannot continue it, or the end of what came with
// nothing more to come, leaves the lead byte to be given as it stands.
static KeyDecode decode_utf8(const unsigned char *bytes, size_t length, bool more_may_come)
{
	size_t whole = utf8_length(bytes[0]);
	for (size_t i = 1; i < whole; i++) {
		if (i == length)
			return more_may_come ? wait_for_more : give_byte(bytes[0]);
		if (!continues_utf8(bytes[0], i, bytes[i]))
			return give_byte(bytes[0]);
	}
	return extended(whole, UNKNOWN_SCAN);
}

// An X10 mouse report whose three bytes start at `start` (after CSI M): one
// key with those bytes, or with those that came when it is cut short or
// broken by a byte below 32, which no report holds.
static KeyDecode decode_mouse_report(const unsigned char *bytes, size_t length, size_t start, bool more_may_come)
{
	size_t end = start;
	while (end < start + MOUSE_REPORT_BYTES && end < length && bytes[end] >= MOUSE_REPORT_LOWEST)
		end++;
	if (end == length && end < start + MOUSE_REPORT_BYTES && more_may_come)
		return wait_for_more;
	return extended(end, UNKNOWN_SCAN);
}

// The rest of a string sequence: up to BEL or ESC and the byte after it.
static KeyDecode decode_string_rest(const unsigned char *bytes, size_t length, bool more_may_come, SequenceRest *rest)
{
	for (size_t i = 0; i < length; i++) {
		if (bytes[i] == BEL) {
			*rest = REST_NONE;
			return extended(i + 1, UNKNOWN_SCAN);
		}
		if (bytes[i] == ESC) {
			if (i + 1 < length || !more_may_come) {
				*rest = REST_NONE;
				return extended(i + 1 < length ? i + 2 : i + 1, UNKNOWN_SCAN);
			}
			return i > 0 ? taken(i) : wait_for_more;
		}
	}
	if (length > 0)
		return taken(length);
	if (more_may_come)
		return wait_for_more;
	*rest = REST_NONE;
	return extended(0, UNKNOWN_SCAN);
}

// The rest of an over-long control sequence: parameter and intermediate
// bytes, then the byte that ends it.
static KeyDecode decode_control_rest(const unsigned char *bytes, size_t length, bool more_may_come, SequenceRest *rest)
{
	for (size_t i = 0; i < length; i++)
		if (!is_parameter(bytes[i]) && !is_intermediate(bytes[i])) {
			*rest = REST_NONE;
			return extended(i + 1, UNKNOWN_SCAN);
		}
	if (length > 0)
		return taken(length);
	if (more_may_come)
		return wait_for_more;
	*rest = REST_NONE;
	return extended(0, UNKNOWN_SCAN);
}

// A control sequence whose parameters start at `start` (after CSI or SS3).
static KeyDecode decode_control(const unsigned char *bytes, size_t length, size_t start, bool more_may_come,
				SequenceRest *rest)
{
	int first_number = 0;
	bool in_first = true;
	bool private_marker = start < length && is_parameter(bytes[start]) && bytes[start] >= 0x3c; // < = > ?
	size_t i = start;
	while (i < length && i < KEY_SEQUENCE_MAX && is_parameter(bytes[i])) {
		if (bytes[i] >= '0' && bytes[i] <= '9' && in_first && first_number < 1000)
			first_number = first_number * 10 + (bytes[i] - '0');
		else
			in_first = false;
		i++;
	}
	// rxvt ends a shifted editing key with '$', which ECMA-48 reads as an
	// intermediate byte: right after plain numbers it ends the key.
	if (i < length && bytes[i] == '$' && i > start && !private_marker && bytes[1] == '[')
		return extended(i + 1, tilde_scan(first_number));
	while (i < length && i < KEY_SEQUENCE_MAX && is_intermediate(bytes[i]))
		i++;
	if (i >= KEY_SEQUENCE_MAX) {
		*rest = REST_CONTROL;
		return taken(i);
	}
	if (i == length)
		return more_may_come ? wait_for_more : give_byte(ESC);
	unsigned char final = bytes[i];
	if (!is_final(final))
		return give_byte(ESC);
	if (private_marker)
		return extended(i + 1, UNKNOWN_SCAN);
	if (final == 'M' && i == start && start == 2 && bytes[1] == '[')
		return decode_mouse_report(bytes, length, i + 1, more_may_come);
	if (final == '~' || final == '^' || final == '@')
		return extended(i + 1, start == 2 && bytes[1] == '[' ? tilde_scan(first_number) : UNKNOWN_SCAN);
	return extended(i + 1, final_scan(final));
}

// A sequence that begins with ESC, at the front of `bytes`; `utf8` as for decode_key.
static KeyDecode decode_escape(const unsigned char *bytes, size_t length, bool more_may_come, bool utf8,
			       SequenceRest *rest)
{
	if (length == 1)
		return more_may_come ? wait_for_more : give_byte(ESC);
	unsigned char second = bytes[1];
	if (second == '[' && length >= 3 && bytes[2] == '[') { // Linux console F1 to F5
		if (length == 3)
			return more_may_come ? wait_for_more : give_byte(ESC);
		unsigned char f = bytes[3];
		if (!is_final(f))
			return give_byte(ESC);
		return extended(4, f >= 'A' && f <= 'E' ? static_cast<unsigned char>(0x3b + (f - 'A')) : UNKNOWN_SCAN);
	}
	if (second == '[' || second == 'O') {
		if (length == 2)
			return more_may_come ? wait_for_more : give_byte(ESC);
		return decode_control(bytes, length, 2, more_may_come, rest);
	}
	if (starts_string(second)) {
		*rest = REST_STRING;
		return taken(2);
	}
	if (second == ESC) {
		// ESC before a whole key: that key with Alt, which is dropped.
		SequenceRest inner_rest = REST_NONE;
		KeyDecode inner = decode_escape(bytes + 1, length - 1, more_may_come, utf8, &inner_rest);
		if (inner.consumed == 0 && inner.count == 0) {
			if (length < KEY_SEQUENCE_MAX)
				return wait_for_more;
			// A full buffer: decided as if nothing more came.
			inner = decode_escape(bytes + 1, length - 1, false, utf8, &inner_rest);
		}
		if (inner.count == 2 && inner_rest == REST_NONE)
			return extended(inner.consumed + 1, inner.codes[1]);
		return give_byte(ESC);
	}
	if (utf8 && utf8_length(second) > 0) {
		// ESC before a UTF-8 character: that character with Alt.
		KeyDecode inner = decode_utf8(bytes + 1, length - 1, more_may_come);
		if (inner.consumed == 0 && inner.count == 0)
			return wait_for_more;
		return inner.count == 2 ? extended(inner.consumed + 1, UNKNOWN_SCAN) : give_byte(ESC);
	}
	// ESC before another byte from 80h: where every byte is a character,
	// that character with Alt; where it starts no UTF-8 character, ESC alone.
	if (second >= 0x80)
		return utf8 ? give_byte(ESC) : extended(2, UNKNOWN_SCAN);
	if (second == '\t') // Shift-Tab as some terminals send it
		return extended(2, 0x0f);
	return extended(2, alt_scan_code(second));
}

KeyDecode decode_key(const unsigned char *bytes, size_t length, bool more_may_come, bool utf8, SequenceRest *rest)
{
	if (*rest == REST_STRING)
		return decode_string_rest(bytes, length, more_may_come, rest);
	if (*rest == REST_CONTROL)
		return decode_control_rest(bytes, length, more_may_come, rest);
	if (length == 0)
		return wait_for_more;
	if (utf8 && utf8_length(bytes[0]) > 0)
		return decode_utf8(bytes, length, more_may_come);
	if (bytes[0] != ESC)
		return give_byte(bytes[0]);
	return decode_escape(bytes, length, more_may_come, utf8, rest);
}

bool is_lone_escape(const unsigned char *bytes, size_t length, SequenceRest rest)
{
	return rest == REST_NONE && length >= 1 && length <= 2 && bytes[0] == ESC && bytes[length - 1] == ESC;
}
