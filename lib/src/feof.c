#include <stdio.h>
#include "libc.h"

int feof(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	return slot >= 0 && (_ftab[slot] & F_EOF) != 0;
}

int ferror(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	return slot >= 0 && (_ftab[slot] & F_ERROR) != 0;
}

void clearerr(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	if (slot >= 0)
		_ftab[slot] &= ~(F_EOF | F_ERROR);
}

/* Streams write through at once: there is nothing to flush. */
int fflush(fp) char *fp;
{
	return _stream(fp) < 0 ? EOF : 0;
}
