/* Opens a file as a stream: "r", "w" or "a", with "+" for both ways and "b" for binary. */
#include <stdio.h>
#include "libc.h"

char *fopen(name, mode) char *name; char *mode;
{
	int slot, handle, flags, both;
	char *m;
	for (slot = 3; slot < STREAMS; slot++)
		if (_ftab[slot] == 0)
			break;
	if (slot == STREAMS)
		return NULL;
	flags = 0;
	both = 0;
	for (m = mode + 1; *m; m++) {
		if (*m == 'b')
			flags |= F_BINARY;
		else if (*m == '+')
			both = 1;
	}
	if (*mode == 'r') {
		handle = _dos_open(name, both ? 2 : 0);
		flags |= both ? F_READ | F_WRITE : F_READ;
	} else if (*mode == 'w') {
		handle = _dos_create(name);
		flags |= both ? F_READ | F_WRITE : F_WRITE;
	} else if (*mode == 'a') {
		handle = _dos_open(name, both ? 2 : 1);
		if (handle == -1)
			handle = _dos_create(name);
		else
			_dos_seek(handle, 0, 2);
		flags |= both ? F_READ | F_WRITE : F_WRITE;
	} else {
		return NULL;
	}
	if (handle == -1)
		return NULL;
	_ftab[slot] = flags;
	_fhandle[slot] = handle;
	return _ftab + slot;
}
