#include <stdio.h>
#include "libc.h"

register int fprintf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = &last + n * 2 - 2;
	return _format(*ap, NULL, ap - 2);
}
