/* The formatter behind printf, sprintf and fprintf: %d %i %u %x %X %o %b %c %s and %%, with the
   flags "-" (left-justify), "0" (zero fill), "+" and " " (sign of a positive %d), "#" (0x or 0
   before %x and %o), a minimum width and a precision (digits at least, or characters of %s at
   most), each a number or "*" taken from the arguments. An l before a number conversion takes a
   long, two words with the high one first (h is allowed and changes nothing). A conversion it
   does not know is written as it stands and takes no argument. */
#include <stdio.h>
#include "libc.h"

/* ap points at the format; the arguments after it lie at falling addresses. Output goes to the
   stream `file`, or, when it is NULL, to the string `dest`, which is then terminated. */
int _format(file, dest, ap) char *file; char *dest; int *ap;
{
	char *f;
	char *s;
	char *start;
	int *first;
	char digits[34];
	char prefix[2];
	int width, prec, left, zero, plus, space, alt, pad, len, plen, zeros, base, i, n, c, size;
	unsigned u, high;
	unsigned v[2];
	_fmt_file = file;
	_fmt_dest = dest;
	_fmt_count = 0;
	f = *ap;
	ap--;
	while (*f) {
		if (*f != '%') {
			_fmt_put(*f++);
			continue;
		}
		start = f;
		first = ap;
		f++;
		left = 0;
		zero = 0;
		plus = 0;
		space = 0;
		alt = 0;
		for (;;) {
			if (*f == '-')
				left = 1;
			else if (*f == '0')
				zero = 1;
			else if (*f == '+')
				plus = 1;
			else if (*f == ' ')
				space = 1;
			else if (*f == '#')
				alt = 1;
			else
				break;
			f++;
		}
		width = 0;
		if (*f == '*') {
			f++;
			width = *ap;
			ap--;
			if (width < 0) {
				left = 1;
				width = -width;
			}
		} else {
			while (*f >= '0' && *f <= '9')
				width = width * 10 + *f++ - '0';
		}
		prec = -1;
		if (*f == '.') {
			f++;
			prec = 0;
			if (*f == '*') {
				f++;
				prec = *ap;
				ap--;
				if (prec < 0)
					prec = -1;
			} else {
				while (*f >= '0' && *f <= '9')
					prec = prec * 10 + *f++ - '0';
			}
		}
		size = 0;
		if (*f == 'l' || *f == 'h') {
			size = *f;
			f++;
		}
		c = *f;
		if (c)
			f++;
		s = digits;
		plen = 0;
		zeros = 0;
		if (size && c != 'd' && c != 'i' && c != 'u' && c != 'x' && c != 'X' && c != 'o' && c != 'b')
			c = 0;
		if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'b') {
			high = 0;
			if (size == 'l') {
				high = *ap;
				ap--;
			}
			u = *ap;
			ap--;
			if (c == 'd' || c == 'i') {
				if (size != 'l' && (u & 0x8000)) {
					prefix[plen++] = '-';
					u = -u;
				} else if (high & 0x8000) {
					prefix[plen++] = '-';
					u = -u;
					high = ~high;
					if (u == 0)
						high++;
				} else if (plus) {
					prefix[plen++] = '+';
				} else if (space) {
					prefix[plen++] = ' ';
				}
			}
			base = 10;
			if (c == 'x' || c == 'X')
				base = 16;
			else if (c == 'o')
				base = 8;
			else if (c == 'b')
				base = 2;
			if (alt && base == 16 && (u != 0 || high != 0)) {
				prefix[plen++] = '0';
				prefix[plen++] = c;
			}
			i = 34;
			if (prec != 0 || u != 0 || high != 0) {
				do {
					if (high) {
						v[0] = u;
						v[1] = high;
						n = _ldivw(v, base);
						u = v[0];
						high = v[1];
					} else {
						n = u % base;
						u = u / base;
					}
					if (n < 10)
						digits[--i] = '0' + n;
					else if (c == 'X')
						digits[--i] = 'A' + n - 10;
					else
						digits[--i] = 'a' + n - 10;
				} while (u || high);
			}
			if (alt && base == 8 && (i == 34 || digits[i] != '0'))
				digits[--i] = '0';
			s = digits + i;
			len = 34 - i;
			if (prec >= 0) {
				zero = 0;
				if (prec > len)
					zeros = prec - len;
			}
		} else {
			zero = 0;
			if (c == 'c') {
				digits[0] = *ap;
				ap--;
				len = 1;
			} else if (c == 's') {
				s = *ap;
				ap--;
				if (s == NULL)
					s = "(null)";
				len = 0;
				while (s[len] && (prec < 0 || len < prec))
					len++;
			} else if (c == '%') {
				digits[0] = '%';
				len = 1;
			} else {
				/* Not a conversion: the text as written, and no argument used. */
				ap = first;
				s = start;
				len = f - start;
				width = 0;
			}
		}
		pad = width - plen - zeros - len;
		if (zero && !left) {
			zeros = zeros + pad;
			pad = 0;
		}
		if (!left)
			_fmt_pad(' ', pad);
		for (i = 0; i < plen; i++)
			_fmt_put(prefix[i]);
		_fmt_pad('0', zeros);
		while (len-- > 0)
			_fmt_put(*s++);
		if (left)
			_fmt_pad(' ', pad);
	}
	if (file == NULL)
		*_fmt_dest = 0;
	return _fmt_count;
}
