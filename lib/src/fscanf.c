#include <stdio.h>
#include "libc.h"

register int fscanf(last) int last;
{
	int n;
	int *ap;
	n = _nargs();
	ap = (char *)&last + n * 2 - 2;
	return _scan(*ap, NULL, (char *)ap - 2);
}
