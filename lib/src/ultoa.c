/* As utoa for an unsigned long, which arrives as two words, the high one first (and so lies
   as in memory). */
#include <stdlib.h>
#include "libc.h"

char *ultoa(high, low, buf, base) unsigned high; unsigned low; char *buf; int base;
{
	char digits[33];
	unsigned v[2];
	int i, d;
	char *p;
	p = buf;
	if (base >= 2 && base <= 36) {
		v[0] = low;
		v[1] = high;
		i = 0;
		do {
			d = _ldivw(v, base);
			digits[i++] = d < 10 ? '0' + d : 'a' + d - 10;
		} while (v[0] || v[1]);
		while (i > 0)
			*p++ = digits[--i];
	}
	*p = 0;
	return buf;
}
