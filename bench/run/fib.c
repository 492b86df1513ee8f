/* CPU-bound: recursive Fibonacci numbers, calls and returns above all. */
#include <stdio.h>

unsigned fib(n)
int n;
{
	if (n < 2)
		return n;
	return fib(n - 1) + fib(n - 2);
}

main()
{
	int round;
	unsigned sum;
	sum = 0;
	for (round = 0; round < 220; round++)
		sum += fib(24);
	printf("%u\n", sum);
	return 0;
}
