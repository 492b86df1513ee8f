/* Digits of value in base 2 to 36 (lower-case letters) into buf, which is returned. Another
   base leaves buf empty. */
#include <stdlib.h>

char *utoa(value, buf, base) unsigned value; char *buf; int base;
{
	char digits[17];
	int i, d;
	char *p;
	p = buf;
	if (base >= 2 && base <= 36) {
		i = 0;
		do {
			d = value % base;
			digits[i++] = d < 10 ? '0' + d : 'a' + d - 10;
			value = value / base;
		} while (value);
		while (i > 0)
			*p++ = digits[--i];
	}
	*p = 0;
	return buf;
}
