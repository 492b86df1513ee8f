/* Appends at most n characters of s and always a NUL. */
#include <string.h>

char *strncat(d, s, n) char *d; char *s; unsigned n;
{
	char *r;
	r = d;
	while (*d)
		d++;
	while (n && *s) {
		*d++ = *s++;
		n--;
	}
	*d = 0;
	return r;
}
