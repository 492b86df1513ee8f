#include <stdio.h>
#include <io.h>
#include "libc.h"

int remove(name) char *name;
{
	return unlink(name);
}
