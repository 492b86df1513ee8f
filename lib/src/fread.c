/* Whole items only count: a last item cut short by the end of the data is not counted. A
   binary stream is read with one DOS call; a text stream goes through fgetc. */
#include <stdio.h>
#include "libc.h"

unsigned fread(buf, size, count, fp) char *buf; unsigned size; unsigned count; char *fp;
{
	unsigned total, got;
	int slot, c, n;
	slot = _stream(fp);
	if (slot < 0 || size == 0 || count == 0)
		return 0;
	total = size * count;
	if (total / size != count)
		total = 65535 - 65535 % size;
	got = 0;
	if (_ftab[slot] & F_BINARY) {
		if (_ftab[slot] & F_PUSHED) {
			buf[got++] = fgetc(fp);
		}
		if (got < total && !(_ftab[slot] & F_EOF) && (_ftab[slot] & F_READ)) {
			n = _dos_read(_fhandle[slot], buf + got, total - got);
			if (n == -1)
				_ftab[slot] |= F_ERROR;
			else
				got = got + n;
			if (got < total && n != -1)
				_ftab[slot] |= F_EOF;
		}
	} else {
		while (got < total) {
			c = fgetc(fp);
			if (c == EOF)
				break;
			buf[got++] = c;
		}
	}
	return got / size;
}
