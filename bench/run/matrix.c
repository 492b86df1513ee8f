/* CPU-bound: products of 24 x 24 matrices, nested loops with multiplication and indexing. */
#include <stdio.h>

int x[24][24], y[24][24], z[24][24];

main()
{
	int round, i, j, k, s;
	unsigned check;
	for (i = 0; i < 24; i++)
		for (j = 0; j < 24; j++) {
			x[i][j] = i + j;
			y[i][j] = i - j;
		}
	check = 0;
	for (round = 0; round < 1100; round++) {
		for (i = 0; i < 24; i++)
			for (j = 0; j < 24; j++) {
				s = 0;
				for (k = 0; k < 24; k++)
					s += x[i][k] * y[k][j];
				z[i][j] = s;
			}
		x[round % 24][round % 24]++;
		check += z[round % 24][(round * 7) % 24];
	}
	printf("%u %d\n", check, z[23][23]);
	return 0;
}
