// Alt with a letter or digit on a PC keyboard: the BIOS gives 0 and a scan
// code, the letter key's own and, for the digits of the top row, 78h to 81h.
#include "platform/common/alt_keys.h"

// The scan codes of the letter keys a to z, and of Alt with the digits 0 to 9.
static const unsigned char letter_scans[26] = {
	0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
	0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c,
};
static const unsigned char digit_scans[10] = {0x81, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f, 0x80};

unsigned char alt_scan_code(unsigned char character)
{
	if (character >= 'a' && character <= 'z')
		return letter_scans[character - 'a'];
	if (character >= 'A' && character <= 'Z')
		return letter_scans[character - 'A'];
	if (character >= '0' && character <= '9')
		return digit_scans[character - '0'];
	return 0;
}
