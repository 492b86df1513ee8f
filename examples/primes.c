/* Prints the primes below 1000, ten to a line, with the sieve of Eratosthenes. */
#include <stdio.h>

#define LIMIT 1000

char composite[LIMIT];

main()
{
	int i, j, count;
	for (i = 2; i * i < LIMIT; i++)
		if (!composite[i])
			for (j = i * i; j < LIMIT; j += i)
				composite[j] = 1;
	count = 0;
	for (i = 2; i < LIMIT; i++) {
		if (composite[i])
			continue;
		printf("%5d", i);
		if (++count % 10 == 0)
			putchar('\n');
	}
	printf("\n%d primes below %d\n", count, LIMIT);
	return 0;
}
