// The PC scan codes that Alt with a letter or digit gives, the same on
// every host; not for the program.
#ifndef QEL_PLATFORM_COMMON_ALT_KEYS_H
#define QEL_PLATFORM_COMMON_ALT_KEYS_H

/// The scan code a PC gives for Alt with the key of `character` (a letter in
/// either case, or a digit): Alt-D 20h, Alt-1 78h, Alt-0 81h; 0 for any other character.
unsigned char alt_scan_code(unsigned char character);

#endif
