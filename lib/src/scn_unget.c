#include <stdio.h>
#include <ctype.h>
#include "libc.h"

_scn_unget(c) int c;
{
	if (c == EOF)
		return;
	if (_scn_file)
		ungetc(c, _scn_file);
	else
		_scn_src--;
}
