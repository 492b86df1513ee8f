#include <stdio.h>
#include <io.h>
#include "libc.h"

/* The new name must not exist yet. */
int rename(old, new) char *old; char *new;
{
	int r;
	_indi = new;
	r = intdos(0x5600, 0, 0, old);
	if (_carry) {
		errno = r;
		return -1;
	}
	return 0;
}
