#include <string.h>

char *memset(d, c, n) char *d; int c; unsigned n;
{
	char *p;
	p = d;
	while (n--)
		*p++ = c;
	return d;
}
