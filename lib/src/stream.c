#include <stdio.h>
#include "libc.h"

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
