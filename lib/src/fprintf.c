#include <stdio.h>
#include "libc.h"

register int fprintf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	return _format(*ap, NULL, (char *)ap - 2);
}
