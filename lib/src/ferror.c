#include <stdio.h>
#include "libc.h"

int ferror(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	return slot >= 0 && (_ftab[slot] & F_ERROR) != 0;
}
