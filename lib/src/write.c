/* Writes on a DOS handle. In text mode (the default) each newline goes out as CR LF. */
#include <io.h>
#include <errno.h>
#include "libc.h"

/* Returns n when everything was written, else -1. */
int write(fd, buf, n) int fd; char *buf; unsigned n;
{
	char out[130];
	unsigned i;
	int k;
	if (fd < 0 || fd >= HANDLES) {
		errno = EBADF;
		return -1;
	}
	if (n == 0)
		return 0;
	if (_hmode[fd] & H_APPEND)
		_dos_seek(fd, 0, 2);
	if (_hmode[fd] & H_BINARY)
		return _dos_write(fd, buf, n) == n ? n : -1;
	k = 0;
	for (i = 0; i < n; i++) {
		if (buf[i] == '\n')
			out[k++] = 13;
		out[k++] = buf[i];
		if (k >= 128) {
			if (_dos_write(fd, out, k) != k)
				return -1;
			k = 0;
		}
	}
	if (k > 0 && _dos_write(fd, out, k) != k)
		return -1;
	return n;
}
