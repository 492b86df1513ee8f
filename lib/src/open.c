/* open(name, flags) and open(name, flags, mode): the mode of a new file is not kept (DOS files
   have no permissions beyond read-only). */
#include <fcntl.h>
#include <io.h>
#include <errno.h>
#include "libc.h"

register int open(last) int last;
{
	int n, flags, h, r;
	int *ap;
	char *name;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	name = *ap;
	ap--;
	flags = *ap;
	if ((flags & O_CREAT) && (flags & O_EXCL)) {
		r = intdos(0x5B00, 0, 0, name);
		h = r;
		if (_carry) {
			errno = r;
			h = -1;
		}
	} else {
		h = _dos_open(name, flags & 3);
		if (h == -1 && (flags & O_CREAT) && errno == ENOENT) {
			h = _dos_create(name);
		} else if (h != -1 && (flags & O_TRUNC)) {
			_dos_close(h);
			h = _dos_create(name);
		}
	}
	if (h == -1)
		return -1;
	if (h >= HANDLES) {
		_dos_close(h);
		errno = EMFILE;
		return -1;
	}
	_hmode[h] = 0;
	if (flags & O_BINARY)
		_hmode[h] |= H_BINARY;
	if (flags & O_APPEND)
		_hmode[h] |= H_APPEND;
	return h;
}
