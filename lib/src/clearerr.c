#include <stdio.h>
#include "libc.h"

void clearerr(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	if (slot >= 0)
		_ftab[slot] &= ~(F_EOF | F_ERROR);
}
