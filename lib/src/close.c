#include <io.h>
#include <errno.h>
#include "libc.h"

int close(fd) int fd;
{
	if (fd < 0 || fd >= HANDLES) {
		errno = EBADF;
		return -1;
	}
	_hmode[fd] = 0;
	return _dos_close(fd);
}
