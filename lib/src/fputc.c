/* Writes one character; in text mode a newline becomes CR LF. */
#include <stdio.h>
#include "libc.h"

int fputc(c, fp) int c; char *fp;
{
	int slot;
	char b;
	slot = _stream(fp);
	if (slot < 0 || !(_ftab[slot] & F_WRITE))
		return EOF;
	if (c == '\n' && !(_ftab[slot] & F_BINARY)) {
		b = 13;
		if (_dos_write(_fhandle[slot], &b, 1) != 1) {
			_ftab[slot] |= F_ERROR;
			return EOF;
		}
	}
	b = c;
	if (_dos_write(_fhandle[slot], &b, 1) != 1) {
		_ftab[slot] |= F_ERROR;
		return EOF;
	}
	return c & 255;
}
