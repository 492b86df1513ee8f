/* CPU-bound: insertion sort of pseudo-random words, compares and moves in an array. */
#include <stdio.h>

int a[1000];
unsigned seed;

main()
{
	int round, i, j, v;
	unsigned check;
	check = 0;
	seed = 1;
	for (round = 0; round < 66; round++) {
		for (i = 0; i < 1000; i++) {
			seed = seed * 25173 + 13849;
			a[i] = seed;
		}
		for (i = 1; i < 1000; i++) {
			v = a[i];
			j = i - 1;
			while (j >= 0 && a[j] > v) {
				a[j + 1] = a[j];
				j--;
			}
			a[j + 1] = v;
		}
		for (i = 0; i < 1000; i += 50)
			check += a[i];
	}
	printf("%u %d %d\n", check, a[0], a[999]);
	return 0;
}
