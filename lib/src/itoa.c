/* As utoa, with a minus sign in base 10 only: the value is unsigned in every other base. */
#include <stdlib.h>

char *itoa(value, buf, base) int value; char *buf; int base;
{
	if (base == 10 && value < 0) {
		*buf = '-';
		utoa(-value, buf + 1, base);
		return buf;
	}
	return utoa(value, buf, base);
}
