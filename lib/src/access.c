#include <io.h>
#include "libc.h"

/* Mode 0: the file exists; a mode with bit 1 (2, 6): it may be written. */
int access(name, mode) char *name; int mode;
{
	int r;
	r = intdos(0x4300, 0, 0, name);
	if (_carry) {
		errno = r;
		return -1;
	}
	if ((mode & 2) && (_outcx & 1)) {
		errno = 5;
		return -1;
	}
	return 0;
}
