#include <conio.h>
#include <dos.h>
#include "libc.h"

/* Whether a key is waiting: INT 16h function 1 clears the zero flag then. */
int kbhit()
{
	if (_key_scan >= 0)
		return 1;
	int86(0x16, 0x0100, 0, 0, 0);
	return (_flags & 0x40) == 0;
}
