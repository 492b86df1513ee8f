/* The heap lies between the end of the program's data and the stack. Blocks follow one another;
   each begins with a word that holds its size in bytes (header included, always even), with the
   low bit set while the block is in use. Blocks start on even addresses so that the words in
   them are aligned. Free neighbours merge when malloc passes them. */
#include <stdlib.h>
#include <string.h>
#include "libc.h"

/* Room left for the stack below its current depth. */
#define STACK_RESERVE 1024

extern unsigned _heapbase;

void free(p) char *p;
{
	unsigned *b;
	if (p == NULL)
		return;
	b = p - 2;
	*b = *b & 0xFFFE;
}
