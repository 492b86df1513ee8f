#include <string.h>

char *strcat(d, s) char *d; char *s;
{
	char *r;
	r = d;
	while (*d)
		d++;
	while (*d++ = *s++)
		;
	return r;
}
