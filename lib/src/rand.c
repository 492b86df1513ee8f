/* The classic generator: next = next * 1103515245 + 12345 on 32 bits, and the result is bits
   16-30 of next. The 32-bit state is kept as two words. */
#include <stdlib.h>
#include "libc.h"

int rand()
{
	unsigned high, low;
	low = _umul(_rand_low, 0x4E6D, &high);
	high = high + _rand_low * 0x41C6 + _rand_high * 0x4E6D;
	_rand_low = low + 12345;
	if (_rand_low < low)
		high++;
	_rand_high = high;
	return high & 0x7FFF;
}
