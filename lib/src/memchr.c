#include <string.h>

char *memchr(s, c, n) char *s; int c; unsigned n;
{
	char ch;
	ch = c;
	while (n--) {
		if (*s == ch)
			return s;
		s++;
	}
	return NULL;
}
