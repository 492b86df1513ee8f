/* Reads on a DOS handle. In text mode (the default) every CR is dropped and Ctrl+Z ends the
   data. */
#include <io.h>
#include <errno.h>
#include "libc.h"

int read(fd, buf, n) int fd; char *buf; unsigned n;
{
	int r, i, j;
	if (fd < 0 || fd >= HANDLES) {
		errno = EBADF;
		return -1;
	}
	if (_hmode[fd] & H_BINARY)
		return _dos_read(fd, buf, n);
	if (_hmode[fd] & H_EOF)
		return 0;
	for (;;) {
		r = _dos_read(fd, buf, n);
		if (r <= 0)
			return r;
		j = 0;
		for (i = 0; i < r; i++) {
			if (buf[i] == 26) {
				_hmode[fd] |= H_EOF;
				break;
			}
			if (buf[i] != 13)
				buf[j++] = buf[i];
		}
		if (j > 0 || (_hmode[fd] & H_EOF))
			return j;
	}
}
