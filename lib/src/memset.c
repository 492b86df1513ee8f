#include <string.h>

char *memset(d, c, n) char *d; int c; unsigned n;
{
	char *p;
	p = d;
	while (n--)
		*p++ = c;
	return d;
}

int memcmp(a, b, n) char *a; char *b; unsigned n;
{
	while (n--) {
		if (*a != *b)
			return (*a & 255) - (*b & 255);
		a++;
		b++;
	}
	return 0;
}
