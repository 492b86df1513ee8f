/* Changes the letters a-z to A-Z in place; other bytes stay. */
#include <string.h>
#include <ctype.h>

char *strupr(s) char *s;
{
	char *p;
	for (p = s; *p; p++)
		*p = toupper(*p);
	return s;
}
