/* One character can be given back to a stream; reading it again, or a seek, takes it away. */
#include <stdio.h>
#include "libc.h"

int ungetc(c, fp) int c; char *fp;
{
	int slot;
	slot = _stream(fp);
	if (c == EOF || slot < 0 || !(_ftab[slot] & F_READ) || (_ftab[slot] & F_PUSHED))
		return EOF;
	_fpush[slot] = c;
	_ftab[slot] |= F_PUSHED;
	_ftab[slot] &= ~F_EOF;
	return c & 255;
}
