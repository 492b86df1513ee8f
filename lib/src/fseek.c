/* Positions are the file's byte offsets (text mode included), 16 bits wide. */
#include <stdio.h>
#include <errno.h>
#include "libc.h"

int fseek(fp, offset, origin) char *fp; unsigned offset; int origin;
{
	int slot;
	slot = _stream(fp);
	if (slot < 0) {
		errno = EBADF;
		return -1;
	}
	if (origin < 0 || origin > 2) {
		errno = EINVAL;
		return -1;
	}
	/* From the current place, the character given back is not part of the file. */
	if (origin == SEEK_CUR && (_ftab[slot] & F_PUSHED))
		offset--;
	_ftab[slot] &= ~(F_PUSHED | F_EOF);
	errno = 0;
	if (_dos_seek(_fhandle[slot], offset, origin) == -1 && errno != 0)
		return -1;
	return 0;
}
