#include <stdio.h>
#include <stdlib.h>
#include <assert.h>

void assert(ok) int ok;
{
	if (!ok) {
		fputs("Assertion failed\n", stderr);
		exit(3);
	}
}
