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
