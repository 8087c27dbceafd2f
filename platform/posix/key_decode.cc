// Terminal key sequences (ECMA-48 syntax) and the PC scan codes they stand for.
//
//   CSI = ESC [ , SS3 = ESC O
//   CSI A / B / C / D, SS3 A..D    Up 48h, Down 50h, Right 4Dh, Left 4Bh
//   CSI H / F, SS3 H / F           Home 47h, End 4Fh
//   CSI 1~ 7~ Home, 4~ 8~ End, 2~ Ins 52h, 3~ Del 53h, 5~ PgUp 49h, 6~ PgDn 51h
//   SS3 P..S, CSI 11~..15~         F1 to F4 (3Bh..3Eh), F5 3Fh
//   CSI 17~..21~                   F6 to F10 (40h..44h)
//   CSI 23~, 24~                   F11 85h, F12 86h
//   CSI [ A..E (Linux console)     F1 to F5
// Modifier parameters (CSI 1;5A) are accepted and dropped.
#include "platform/posix/key_decode.h"

enum : unsigned char { ESC = 0x1b };

struct TildeKey {
	int number;
	unsigned char scan;
};

static const TildeKey tilde_keys[] = {
	{1, 0x47}, {2, 0x52}, {3, 0x53}, {4, 0x4f}, {5, 0x49}, {6, 0x51}, {7, 0x47}, {8, 0x4f},
	{11, 0x3b}, {12, 0x3c}, {13, 0x3d}, {14, 0x3e}, {15, 0x3f},
	{17, 0x40}, {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
};

// Scan code of a CSI or SS3 final letter, or 0 when it names no key.
static unsigned char letter_scan(unsigned char final)
{
	switch (final) {
	case 'A': return 0x48;
	case 'B': return 0x50;
	case 'C': return 0x4d;
	case 'D': return 0x4b;
	case 'H': return 0x47;
	case 'F': return 0x4f;
	case 'P': return 0x3b;
	case 'Q': return 0x3c;
	case 'R': return 0x3d;
	case 'S': return 0x3e;
	default: return 0;
	}
}

static unsigned char tilde_scan(int number)
{
	for (const TildeKey &key : tilde_keys)
		if (key.number == number)
			return key.scan;
	return 0;
}

static KeyDecode give(size_t consumed, unsigned char scan)
{
	KeyDecode d{consumed, 0, {0, 0}};
	if (scan != 0) {
		d.count = 2;
		d.codes[1] = scan;
	}
	return d;
}

static KeyDecode give_byte(unsigned char byte)
{
	return KeyDecode{1, 1, {byte, 0}};
}

KeyDecode decode_key(const unsigned char *bytes, size_t length, bool more_may_come)
{
	KeyDecode wait{0, 0, {0, 0}};
	if (length == 0)
		return wait;
	if (bytes[0] != ESC)
		return give_byte(bytes[0]);
	if (length == 1)
		return more_may_come ? wait : give_byte(ESC);
	if (bytes[1] == 'O') {
		if (length == 2)
			return more_may_come ? wait : give_byte(ESC);
		unsigned char final = bytes[2];
		if (final < 0x40 || final > 0x7e)
			return give_byte(ESC);
		return give(3, letter_scan(final));
	}
	if (bytes[1] != '[')
		return give_byte(ESC);
	if (length >= 3 && bytes[2] == '[') { // Linux console F1 to F5
		if (length == 3)
			return more_may_come ? wait : give_byte(ESC);
		unsigned char f = bytes[3];
		if (f < 0x40 || f > 0x7e)
			return give_byte(ESC);
		return give(4, f >= 'A' && f <= 'E' ? static_cast<unsigned char>(0x3b + (f - 'A')) : 0);
	}
	// CSI: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, a final byte 40h-7Eh.
	int first_number = 0;
	bool in_first = true;
	size_t i = 2;
	while (i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3f) {
		if (bytes[i] >= '0' && bytes[i] <= '9' && in_first && first_number < 1000)
			first_number = first_number * 10 + (bytes[i] - '0');
		else
			in_first = false;
		i++;
	}
	while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2f)
		i++;
	if (i >= KEY_SEQUENCE_MAX)
		return give_byte(ESC);
	if (i == length)
		return more_may_come ? wait : give_byte(ESC);
	unsigned char final = bytes[i];
	if (final < 0x40 || final > 0x7e)
		return give_byte(ESC);
	if (final == '~')
		return give(i + 1, tilde_scan(first_number));
	return give(i + 1, letter_scan(final));
}
