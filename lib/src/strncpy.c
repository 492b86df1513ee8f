/* Copies at most n characters and fills the rest of the n with NULs. */
#include <string.h>

char *strncpy(d, s, n) char *d; char *s; unsigned n;
{
	char *r;
	r = d;
	while (n && *s) {
		*d++ = *s++;
		n--;
	}
	while (n) {
		*d++ = 0;
		n--;
	}
	return r;
}
