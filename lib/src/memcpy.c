#include <string.h>

char *memcpy(d, s, n) char *d; char *s; unsigned n;
{
	char *r;
	r = d;
	while (n--)
		*d++ = *s++;
	return r;
}
