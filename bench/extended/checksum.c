/* A 32-bit sum the language's way: two unsigned words, the carry and the comparison by hand. */
#include <stdio.h>

char data[1000];

main()
{
	unsigned lo, hi, old, v;
	int round, i, over;
	for (i = 0; i < 1000; i++)
		data[i] = i * 31 % 251;
	lo = hi = 0;
	over = 0;
	for (round = 0; round < 100; round++) {
		for (i = 0; i < 1000; i++) {
			v = data[i] & 255;
			old = lo;
			lo = lo + v;
			if (lo < old)
				hi++;
			if (hi > 2 || (hi == 2 && lo >= 1000))
				over++;
		}
	}
	printf("%u %u %d\n", hi, lo, over);
	return 0;
}
