/* The terminating NUL counts as part of the string, so strchr(s, 0) finds the end. */
#include <string.h>

char *strrchr(s, c) char *s; int c;
{
	char *found;
	char ch;
	ch = c;
	found = NULL;
	for (;;) {
		if (*s == ch)
			found = s;
		if (*s == 0)
			return found;
		s++;
	}
}
