#include <stdio.h>
#include "libc.h"

_fmt_pad(c, n) int c; int n;
{
	while (n-- > 0)
		_fmt_put(c);
}
