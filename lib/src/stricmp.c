/* Compares as strcmp does, with the letters A-Z taken as a-z. */
#include <string.h>
#include <ctype.h>

int stricmp(a, b) char *a; char *b;
{
	return strnicmp(a, b, 65535);
}
