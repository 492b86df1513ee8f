#include <string.h>

char *strcpy(d, s) char *d; char *s;
{
	char *r;
	r = d;
	while (*d++ = *s++)
		;
	return r;
}
