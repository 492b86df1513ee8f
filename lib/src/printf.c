#include <stdio.h>
#include "libc.h"

/* A register function: the first argument lies 2n - 2 bytes above the last one, `last`. */
register int printf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	return _format(stdout, NULL, ap);
}
