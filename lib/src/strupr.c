/* Change the letters A-Z and a-z in place; other bytes stay. */
#include <string.h>
#include <ctype.h>

char *strupr(s) char *s;
{
	char *p;
	for (p = s; *p; p++)
		*p = toupper(*p);
	return s;
}

char *strlwr(s) char *s;
{
	char *p;
	for (p = s; *p; p++)
		*p = tolower(*p);
	return s;
}
