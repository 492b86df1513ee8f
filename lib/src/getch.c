/* A key from the BIOS keyboard (INT 16h). A key with no character (a function or cursor key)
   comes as 0, then its scan code at the next call. */
#include <conio.h>
#include <dos.h>
#include "libc.h"

int getch()
{
	int key;
	if (_key_scan >= 0) {
		key = _key_scan;
		_key_scan = -1;
		return key;
	}
	key = int86(0x16, 0, 0, 0, 0);
	if ((key & 255) == 0) {
		_key_scan = ((unsigned)key >> 8) & 255;
		return 0;
	}
	return key & 255;
}
