/* The stream table: standard input, output and error are open from the start. */
#include <stdio.h>
#include "libc.h"

char _ftab[STREAMS] = {F_READ, F_WRITE, F_WRITE};
int _fhandle[STREAMS] = {0, 1, 2};
/* The character ungetc gave back, while F_PUSHED is set. */
char _fpush[STREAMS];

/* The table slot of a stream, or -1 when the pointer names no open stream. */
int _stream(fp) char *fp;
{
	int slot;
	slot = fp - _ftab;
	if (slot < 0 || slot >= STREAMS)
		return -1;
	if (_ftab[slot] == 0)
		return -1;
	return slot;
}
