#include <stdio.h>
#include "libc.h"

_fmt_put(c) int c;
{
	if (_fmt_file)
		fputc(c, _fmt_file);
	else
		*_fmt_dest++ = c;
	_fmt_count++;
}
