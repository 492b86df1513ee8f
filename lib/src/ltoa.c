/* As itoa for a long (two words, the high one first): a minus sign in base 10 only, the value
   is unsigned in every other base. */
#include <stdlib.h>
#include "libc.h"

char *ltoa(high, low, buf, base) int high; unsigned low; char *buf; int base;
{
	if (base == 10 && high < 0) {
		*buf = '-';
		low = -low;
		high = ~high;
		if (low == 0)
			high++;
		ultoa(high, low, buf + 1, base);
		return buf;
	}
	return ultoa(high, low, buf, base);
}
