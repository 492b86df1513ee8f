/* The element of the n at base, each of size bytes and sorted into the order of cmp, that
   compares equal to key, or NULL. cmp is called with key first and an element second. */
#include <stdlib.h>
#include "libc.h"

char *bsearch(key, base, n, size, cmp) char *key; char *base; unsigned n; unsigned size; int cmp;
{
	unsigned low, high, mid;
	char *p;
	int r;
	low = 0;
	high = n;
	while (low < high) {
		mid = low + (high - low) / 2;
		p = base + mid * size;
		r = _call2(cmp, key, p);
		if (r == 0)
			return p;
		if (r < 0)
			high = mid;
		else
			low = mid + 1;
	}
	return NULL;
}
