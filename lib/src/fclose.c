#include <stdio.h>
#include "libc.h"

int fclose(fp) char *fp;
{
	int slot, result;
	slot = _stream(fp);
	if (slot < 0)
		return EOF;
	result = _dos_close(_fhandle[slot]);
	_ftab[slot] = 0;
	return result == -1 ? EOF : 0;
}
