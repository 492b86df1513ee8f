/* The formatter behind printf, sprintf and fprintf: %d %u %x %X %o %b %c %s and %%, with the
   flags "-" (left-justify) and "0" (zero fill) and a minimum width. */
#include <stdio.h>
#include "libc.h"

char *_fmt_file;
char *_fmt_dest;
int _fmt_count;

_fmt_put(c) int c;
{
	if (_fmt_file)
		fputc(c, _fmt_file);
	else
		*_fmt_dest++ = c;
	_fmt_count++;
}

/* ap points at the format; the arguments after it lie at falling addresses. Output goes to the
   stream `file`, or, when it is NULL, to the string `dest`, which is then terminated. */
int _format(file, dest, ap) char *file; char *dest; int *ap;
{
	char *f;
	char *s;
	char digits[17];
	int width, left, zero, pad, len, neg, base, i, n;
	unsigned u;
	char c;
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
		f++;
		left = 0;
		zero = 0;
		for (;;) {
			if (*f == '-')
				left = 1;
			else if (*f == '0')
				zero = 1;
			else
				break;
			f++;
		}
		width = 0;
		while (*f >= '0' && *f <= '9')
			width = width * 10 + *f++ - '0';
		c = *f;
		if (c == 0)
			break;
		f++;
		neg = 0;
		s = digits;
		if (c == 'd' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'b') {
			u = *ap;
			ap--;
			if (c == 'd' && (u & 0x8000)) {
				neg = 1;
				u = -u;
			}
			base = 10;
			if (c == 'x' || c == 'X')
				base = 16;
			else if (c == 'o')
				base = 8;
			else if (c == 'b')
				base = 2;
			i = 17;
			do {
				n = u % base;
				if (n < 10)
					digits[--i] = '0' + n;
				else if (c == 'X')
					digits[--i] = 'A' + n - 10;
				else
					digits[--i] = 'a' + n - 10;
				u = u / base;
			} while (u);
			s = digits + i;
			len = 17 - i;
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
				while (s[len])
					len++;
			} else {
				digits[0] = c;
				len = 1;
			}
		}
		pad = width - len - neg;
		if (left) {
			if (neg)
				_fmt_put('-');
			while (len-- > 0)
				_fmt_put(*s++);
			while (pad-- > 0)
				_fmt_put(' ');
		} else {
			if (!zero)
				while (pad-- > 0)
					_fmt_put(' ');
			if (neg)
				_fmt_put('-');
			if (zero)
				while (pad-- > 0)
					_fmt_put('0');
			while (len-- > 0)
				_fmt_put(*s++);
		}
	}
	if (file == NULL)
		*_fmt_dest = 0;
	return _fmt_count;
}
