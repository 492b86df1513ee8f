#include <io.h>
#include <errno.h>
#include "libc.h"

/* From the start the offset is unsigned, from SEEK_CUR and SEEK_END signed. Returns the low
   word of the new place; -1 (65535) with errno set on failure. */
unsigned lseek(fd, offset, origin) int fd; int offset; int origin;
{
	if (fd < 0 || fd >= HANDLES || origin < 0 || origin > 2) {
		errno = (fd < 0 || fd >= HANDLES) ? EBADF : EINVAL;
		return -1;
	}
	_hmode[fd] &= ~H_EOF;
	return _dos_seek(fd, offset, origin);
}
