/* The full 32-bit product of two unsigned words: returns the low word and stores the high one.
   The language keeps only the low word of a product, so the factors are split into bytes. */
#include "libc.h"

unsigned _umul(a, b, high) unsigned a; unsigned b; unsigned *high;
{
	unsigned a0, a1, b0, b1, lo, cross1, cross2, hi, t;
	a0 = a & 255;
	a1 = a >> 8;
	b0 = b & 255;
	b1 = b >> 8;
	lo = a0 * b0;
	cross1 = a1 * b0;
	cross2 = a0 * b1;
	hi = a1 * b1;
	t = lo + (cross1 << 8);
	if (t < lo)
		hi++;
	lo = t;
	t = lo + (cross2 << 8);
	if (t < lo)
		hi++;
	lo = t;
	*high = hi + (cross1 >> 8) + (cross2 >> 8);
	return lo;
}
