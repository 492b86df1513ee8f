#include <stdlib.h>
#include <string.h>
#include "libc.h"

/* Room left for the stack below its current depth. */
#define STACK_RESERVE 1024

extern unsigned _heapbase;

char *calloc(count, size) unsigned count; unsigned size;
{
	unsigned total;
	char *p;
	total = count * size;
	if (size != 0 && total / size != count)
		return NULL;
	p = malloc(total);
	if (p != NULL)
		memset(p, 0, total);
	return p;
}
