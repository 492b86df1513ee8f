/* Keeps the block when it is large enough, else moves the contents to a new one; NULL leaves
   the old block as it was. Block headers are as malloc.c lays them out. */
#include <stdlib.h>
#include <string.h>

char *realloc(p, n) char *p; unsigned n;
{
	unsigned *b;
	unsigned have;
	char *q;
	if (p == NULL)
		return malloc(n);
	if (n == 0) {
		free(p);
		return NULL;
	}
	b = p - 2;
	have = (*b & 0xFFFE) - 2;
	if (have >= n)
		return p;
	q = malloc(n);
	if (q == NULL)
		return NULL;
	memcpy(q, p, have);
	free(p);
	return q;
}
