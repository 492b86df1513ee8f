/* Changes the letters A-Z to a-z in place; other bytes stay. */
#include <string.h>
#include <ctype.h>

char *strlwr(s) char *s;
{
	char *p;
	for (p = s; *p; p++)
		*p = tolower(*p);
	return s;
}
