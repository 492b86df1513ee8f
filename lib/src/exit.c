/* Streams write through at once, so there is nothing to flush. */
#include <stdlib.h>
#include "libc.h"

void exit(status) int status;
{
	_dos_exit(status);
}
