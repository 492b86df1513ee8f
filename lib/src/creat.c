#include <fcntl.h>
#include <io.h>
#include <errno.h>
#include "libc.h"

/* Creates the file, or empties it, for reading and writing in text mode. */
int creat(name, mode) char *name; int mode;
{
	int h;
	h = _dos_create(name);
	if (h >= 0 && h < HANDLES)
		_hmode[h] = 0;
	return h;
}
