/* The terminating NUL counts as part of the string, so strchr(s, 0) finds the end. */
#include <string.h>

char *strchr(s, c) char *s; int c;
{
	char ch;
	ch = c;
	for (;;) {
		if (*s == ch)
			return s;
		if (*s == 0)
			return NULL;
		s++;
	}
}
