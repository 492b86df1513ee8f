#include <stdlib.h>
#include "libc.h"

void srand(seed) unsigned seed;
{
	_rand_low = seed;
	_rand_high = 0;
}
