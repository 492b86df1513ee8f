/* Returns the number of whole items written. */
#include <stdio.h>
#include "libc.h"

unsigned fwrite(buf, size, count, fp) char *buf; unsigned size; unsigned count; char *fp;
{
	unsigned total, done;
	int slot, n;
	slot = _stream(fp);
	if (slot < 0 || size == 0 || count == 0 || !(_ftab[slot] & F_WRITE))
		return 0;
	total = size * count;
	if (total / size != count)
		total = 65535 - 65535 % size;
	done = 0;
	if (_ftab[slot] & F_BINARY) {
		n = _dos_write(_fhandle[slot], buf, total);
		if (n == -1)
			n = 0;
		done = n;
		if (done < total)
			_ftab[slot] |= F_ERROR;
	} else {
		while (done < total) {
			if (fputc(buf[done], fp) == EOF)
				break;
			done++;
		}
	}
	return done / size;
}
