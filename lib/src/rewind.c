/* Back to the start of the file; the error mark is cleared too. */
#include <stdio.h>
#include <errno.h>
#include "libc.h"

void rewind(fp) char *fp;
{
	int slot;
	if (fseek(fp, 0, SEEK_SET) == 0) {
		slot = _stream(fp);
		_ftab[slot] &= ~F_ERROR;
	}
}
