/* Sorts n elements of size bytes at base into the order of cmp, a comparison function called
   with the addresses of two elements. A heap sort: n log n comparisons at most, whatever the
   order it is given, no recursion and no memory besides the elements themselves. */
#include <stdlib.h>
#include "libc.h"

void qsort(base, n, size, cmp) char *base; unsigned n; unsigned size; int cmp;
{
	unsigned start, end, root, child, k;
	char *p;
	char *q;
	char t;
	if (n < 2 || size == 0)
		return;
	start = n / 2;
	end = n;
	for (;;) {
		/* First make a heap, each parent before its children, from the last parent up; then
		   move the largest behind the heap one at a time. */
		if (start > 0) {
			start--;
		} else {
			end--;
			if (end == 0)
				break;
			p = base;
			q = base + end * size;
			for (k = size; k > 0; k--) {
				t = *p;
				*p++ = *q;
				*q++ = t;
			}
		}
		root = start;
		while (root < end / 2) {
			child = root * 2 + 1;
			if (child + 1 < end && _call2(cmp, base + child * size, base + (child + 1) * size) < 0)
				child++;
			p = base + root * size;
			q = base + child * size;
			if (_call2(cmp, p, q) >= 0)
				break;
			for (k = size; k > 0; k--) {
				t = *p;
				*p++ = *q;
				*q++ = t;
			}
			root = child;
		}
	}
}
