/* The reader behind scanf, sscanf and fscanf: %d %i %u %x %X %o %c %s %[...] and %%, each with an
   optional "*" (read but do not store) and a maximum width; an l before a number conversion
   stores a long (h is allowed and changes nothing). White space in the format skips any
   white space in the input; other characters must match. Returns the number of values stored,
   or EOF when the input ended before the first conversion. */
#include <stdio.h>
#include <ctype.h>
#include "libc.h"

int _scan(file, src, ap) char *file; char *src; int *ap;
{
	unsigned char *f;
	unsigned char *set;
	unsigned char *end;
	char *p;
	int *ip;
	int count, done, failed, c, fc, width, skip, conv, base, neg, took, got, d, n, invert, size;
	unsigned value;
	unsigned v[2];
	_scn_file = file;
	_scn_src = src;
	f = *ap;
	ap--;
	count = 0;
	done = 0;
	/* Set when the input ends before a directive has read anything: an input failure. */
	failed = 0;
	while (*f) {
		fc = *f;
		if (isspace(fc)) {
			while (isspace(*f))
				f++;
			c = _scn_get();
			while (isspace(c))
				c = _scn_get();
			_scn_unget(c);
			continue;
		}
		if (fc != '%' || f[1] == '%') {
			if (fc == '%')
				f++;
			c = _scn_get();
			if (c != *f) {
				failed = c == EOF;
				_scn_unget(c);
				break;
			}
			f++;
			continue;
		}
		f++;
		skip = 0;
		if (*f == '*') {
			skip = 1;
			f++;
		}
		width = 0;
		while (*f >= '0' && *f <= '9')
			width = width * 10 + *f++ - '0';
		if (width == 0)
			width = -1;
		size = 0;
		if (*f == 'l' || *f == 'h') {
			size = *f;
			f++;
		}
		conv = *f;
		if (conv == 0)
			break;
		f++;
		if (size && conv != 'd' && conv != 'i' && conv != 'u' && conv != 'x' && conv != 'X' && conv != 'o')
			break;
		if (conv != 'c' && conv != '[') {
			c = _scn_get();
			while (isspace(c))
				c = _scn_get();
			_scn_unget(c);
		}
		if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o') {
			base = 10;
			if (conv == 'x' || conv == 'X')
				base = 16;
			else if (conv == 'o')
				base = 8;
			neg = 0;
			took = 0;
			got = 0;
			value = 0;
			v[0] = 0;
			v[1] = 0;
			c = _scn_get();
			if ((c == '-' || c == '+') && width != 0) {
				neg = c == '-';
				took = 1;
				width--;
				c = _scn_get();
			}
			if ((conv == 'i' || base == 16) && c == '0' && width != 0) {
				got = 1;
				width--;
				c = _scn_get();
				if ((c == 'x' || c == 'X') && width != 0) {
					base = 16;
					width--;
					c = _scn_get();
				} else if (conv == 'i') {
					base = 8;
				}
			}
			while (width != 0) {
				d = _scn_digit(c, base);
				if (d < 0)
					break;
				if (size == 'l')
					_lmuladd(v, base, d);
				else
					value = value * base + d;
				got = 1;
				width--;
				c = _scn_get();
			}
			_scn_unget(c);
			if (!got) {
				failed = c == EOF && !took;
				break;
			}
			if (!skip) {
				ip = *ap;
				ap--;
				if (size == 'l') {
					if (neg) {
						v[0] = -v[0];
						v[1] = ~v[1];
						if (v[0] == 0)
							v[1]++;
					}
					ip[0] = v[0];
					ip[1] = v[1];
				} else {
					*ip = neg ? -value : value;
				}
				count++;
			}
		} else if (conv == 'c') {
			if (width < 0)
				width = 1;
			p = NULL;
			if (!skip)
				p = *ap;
			for (n = 0; n < width; n++) {
				c = _scn_get();
				if (c == EOF)
					break;
				if (p)
					p[n] = c;
			}
			if (n < width) {
				failed = n == 0;
				break;
			}
			if (!skip) {
				ap--;
				count++;
			}
		} else if (conv == 's' || conv == '[') {
			invert = 0;
			set = f;
			end = f;
			if (conv == '[') {
				if (*f == '^') {
					invert = 1;
					f++;
				}
				set = f;
				if (*f == ']')
					f++;
				while (*f && *f != ']')
					f++;
				end = f;
				if (*f)
					f++;
			}
			p = NULL;
			if (!skip)
				p = *ap;
			n = 0;
			c = _scn_get();
			while (c != EOF && width != 0) {
				if (conv == 's' && isspace(c))
					break;
				if (conv == '[' && _scn_inset(c, set, end) == invert)
					break;
				if (p)
					p[n] = c;
				n++;
				width--;
				c = _scn_get();
			}
			_scn_unget(c);
			if (n == 0) {
				failed = c == EOF;
				break;
			}
			if (!skip) {
				p[n] = 0;
				ap--;
				count++;
			}
		} else {
			break;
		}
		done++;
	}
	if (count == 0 && done == 0 && failed)
		return EOF;
	return count;
}
