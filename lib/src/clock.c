/* Ticks of the time of day at 18.2 a second, modulo 65536: the seconds since midnight times
   182, divided by 10, on 32 bits. */
#include <time.h>
#include "libc.h"

unsigned clock()
{
	unsigned high, low, add, thigh, tlow, r, hundredths;
	intdos(0x2C00, 0, 0, 0);
	hundredths = _outdx & 255;
	low = _umul(_outcx >> 8, 3600, &high);
	add = (_outcx & 255) * 60 + (_outdx >> 8);
	low = low + add;
	if (low < add)
		high++;
	tlow = _umul(low, 182, &thigh);
	thigh = thigh + high * 182;
	/* The low word of (thigh * 65536 + tlow) / 10, with 65536 = 10 * 6553 + 6. */
	r = thigh % 10;
	return r * 6553 + tlow / 10 + (r * 6 + tlow % 10) / 10 + hundredths * 182 / 1000;
}
