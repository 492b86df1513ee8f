#include <stdio.h>
#include <stdlib.h>

void abort()
{
	fputs("Abnormal program termination\n", stderr);
	exit(3);
}
