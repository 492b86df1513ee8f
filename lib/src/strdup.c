/* A copy in the heap, or NULL when it has no room. */
#include <string.h>
#include <stdlib.h>

char *strdup(s) char *s;
{
	char *p;
	p = malloc(strlen(s) + 1);
	if (p != NULL)
		strcpy(p, s);
	return p;
}
