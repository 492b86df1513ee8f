/* Positions are the file's byte offsets (text mode included), 16 bits wide. */
#include <stdio.h>
#include <errno.h>
#include "libc.h"

unsigned ftell(fp) char *fp;
{
	int slot;
	unsigned at;
	slot = _stream(fp);
	if (slot < 0) {
		errno = EBADF;
		return -1;
	}
	errno = 0;
	at = _dos_seek(_fhandle[slot], 0, SEEK_CUR);
	if (at == 65535 && errno != 0)
		return -1;
	if (_ftab[slot] & F_PUSHED)
		at--;
	return at;
}
