#include <string.h>

char *strstr(s, t) char *s; char *t;
{
	int i;
	for (;; s++) {
		for (i = 0; t[i] && s[i] == t[i]; i++)
			;
		if (t[i] == 0)
			return s;
		if (*s == 0)
			return NULL;
	}
}
