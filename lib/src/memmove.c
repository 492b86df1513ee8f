#include <string.h>

/* Overlapping blocks: copy from the end when the destination lies above the source. */
char *memmove(d, s, n) char *d; char *s; unsigned n;
{
	char *r;
	r = d;
	if (d < s) {
		while (n--)
			*d++ = *s++;
	} else {
		d = d + n;
		s = s + n;
		while (n--)
			*--d = *--s;
	}
	return r;
}
