#include <stdio.h>
#include <ctype.h>
#include "libc.h"

int _scn_get()
{
	int c;
	if (_scn_file) {
		c = fgetc(_scn_file);
	} else {
		c = *_scn_src;
		if (c == 0)
			c = EOF;
		else
			_scn_src++;
	}
	return c;
}
