#include <io.h>
#include "libc.h"

int unlink(name) char *name;
{
	int r;
	r = intdos(0x4100, 0, 0, name);
	if (_carry) {
		errno = r;
		return -1;
	}
	return 0;
}
