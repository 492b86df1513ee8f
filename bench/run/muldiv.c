/* CPU-bound: signed and unsigned multiplication, division and remainder in a loop. */
#include <stdio.h>

main()
{
	unsigned u, sum;
	int i, j, s;
	sum = 0;
	s = 0;
	for (j = 0; j < 500; j++) {
		for (i = 1; i < 30000; i++) {
			u = i * 7 + j;
			sum += u / 13 + u % 11;
			s += (i - 15000) / 7 * 3 % 100;
		}
	}
	printf("%u %d\n", sum, s);
	return 0;
}
