// print_text, the same on every host: the program's formatted text output
// through the standard output stream.
#include "platform/console.h"
#include "platform/common/streams.h"

#include <cstdarg>

// Appends the decimal form of `value` to `out`, at least `width` characters
// wide, padded on the left with zeros when `zero_pad`, else with spaces.
static size_t format_number(char *out, int value, int width, bool zero_pad)
{
	char digits[12];
	size_t n = 0;
	unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
	do {
		digits[n++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude > 0);
	size_t length = n + (value < 0 ? 1 : 0);
	size_t used = 0;
	if (value < 0 && zero_pad)
		out[used++] = '-';
	for (size_t pad = length; pad < static_cast<size_t>(width); pad++)
		out[used++] = zero_pad ? '0' : ' ';
	if (value < 0 && !zero_pad)
		out[used++] = '-';
	while (n > 0)
		out[used++] = digits[--n];
	return used;
}

// Formats into a bounded buffer, handing each full piece to standard output;
// "%d" with an optional 0 flag and width takes the next int, "%%" is a per-cent sign.
int print_text(const char *format, ...)
{
	va_list values;
	va_start(values, format);
	char out[256];
	size_t used = 0;
	int total = 0;
	int status = 0;
	for (const char *p = format; *p != '\0'; p++) {
		if (used > sizeof out - 16) {
			status |= stream_write(standard_output(), out, used);
			used = 0;
		}
		if (*p != '%') {
			out[used++] = *p;
			total++;
			continue;
		}
		const char *spec = p + 1;
		bool zero_pad = *spec == '0';
		if (zero_pad)
			spec++;
		int width = 0;
		while (*spec >= '0' && *spec <= '9' && width < 64)
			width = width * 10 + (*spec++ - '0');
		if (*spec == 'd') {
			size_t n = format_number(out + used, va_arg(values, int), width < 12 ? width : 12, zero_pad);
			used += n;
			total += static_cast<int>(n);
			p = spec;
		} else if (*spec == '%' && spec == p + 1) {
			out[used++] = '%';
			total++;
			p = spec;
		} else {
			out[used++] = '%';
			total++;
		}
	}
	va_end(values);
	status |= stream_write(standard_output(), out, used);
	return status != 0 ? -1 : total;
}
