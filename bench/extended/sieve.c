/* CPU-bound: the sieve of Eratosthenes over 8191 flags, many rounds. */
#include <stdio.h>

char flags[8191];

main()
{
	int i, k, prime, count, round;
	for (round = 0; round < 300; round++) {
		count = 0;
		for (i = 0; i < 8191; i++)
			flags[i] = 1;
		for (i = 0; i < 8191; i++) {
			if (flags[i]) {
				prime = i + i + 3;
				for (k = i + prime; k < 8191; k += prime)
					flags[k] = 0;
				count++;
			}
		}
	}
	printf("%d primes\n", count);
	return 0;
}
