/* The sieve of bench/run/sieve.c written in the extended language. */
#include <stdio.h>

char flags[8191];

int main(void)
{
	int count = 0;
	for (int round = 0; round < 300; round++) {
		count = 0;
		for (int i = 0; i < 8191; i++)
			flags[i] = 1;
		for (int i = 0; i < 8191; i++) {
			if (flags[i]) {
				int prime = i + i + 3;
				for (int k = i + prime; k < 8191; k += prime)
					flags[k] = 0;
				count++;
			}
		}
	}
	printf("%d primes\n", count);
	return 0;
}
