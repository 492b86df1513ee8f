#include <io.h>
#include "libc.h"

/* Whether the handle is a character device (the console) rather than a file. */
int isatty(fd) int fd;
{
	int r;
	r = intdos(0x4400, fd, 0, 0);
	if (_carry) {
		errno = r;
		return 0;
	}
	return (_outdx & 0x80) != 0;
}
