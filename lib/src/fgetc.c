/* Reads one character as 0-255; in text mode CR is dropped and Ctrl+Z ends the data. */
#include <stdio.h>
#include "libc.h"

int fgetc(fp) char *fp;
{
	int slot, n;
	unsigned char c;
	slot = _stream(fp);
	if (slot < 0 || !(_ftab[slot] & F_READ))
		return EOF;
	if (_ftab[slot] & F_PUSHED) {
		_ftab[slot] &= ~F_PUSHED;
		c = _fpush[slot];
		return c;
	}
	if (_ftab[slot] & F_EOF)
		return EOF;
	for (;;) {
		n = _dos_read(_fhandle[slot], &c, 1);
		if (n != 1) {
			_ftab[slot] |= n ? F_ERROR : F_EOF;
			return EOF;
		}
		if (_ftab[slot] & F_BINARY)
			return c;
		if (c == 26) {
			_ftab[slot] |= F_EOF;
			return EOF;
		}
		if (c != 13)
			return c;
	}
}
