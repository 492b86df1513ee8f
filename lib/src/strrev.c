/* Reverses the string in place. */
#include <string.h>

char *strrev(s) char *s;
{
	char *a;
	char *b;
	char t;
	a = s;
	b = s + strlen(s);
	while (a < b - 1) {
		b--;
		t = *a;
		*a++ = *b;
		*b = t;
	}
	return s;
}
