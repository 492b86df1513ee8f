/* The first program: prints a greeting and ends with status 0. */
#include <stdio.h>

main()
{
	printf("Hello, world!\n");
	return 0;
}
