#include <stdio.h>
#include "libc.h"

/* Streams write through at once: there is nothing to flush. */
int fflush(fp) char *fp;
{
	return _stream(fp) < 0 ? EOF : 0;
}
