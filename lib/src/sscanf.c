#include <stdio.h>
#include "libc.h"

register int sscanf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	return _scan(NULL, *ap, (char *)ap - 2);
}
