/* Reads and writes on DOS handles. In text mode (the default) read drops every CR and takes
   Ctrl+Z as the end of the data, and write turns each newline into CR LF. */
#include <io.h>
#include <errno.h>
#include "libc.h"

char _hmode[HANDLES];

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
