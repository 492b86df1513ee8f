#include <stdio.h>
#include "libc.h"

register int sprintf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	return _format(NULL, *ap, (char *)ap - 2);
}
