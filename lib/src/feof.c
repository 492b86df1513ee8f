#include <stdio.h>
#include "libc.h"

int feof(fp) char *fp;
{
	int slot;
	slot = _stream(fp);
	return slot >= 0 && (_ftab[slot] & F_EOF) != 0;
}
