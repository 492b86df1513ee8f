/* The first character of s that is in set, or NULL. */
#include <string.h>

char *strpbrk(s, set) char *s; char *set;
{
	for (; *s; s++)
		if (strchr(set, *s) != NULL)
			return s;
	return NULL;
}
