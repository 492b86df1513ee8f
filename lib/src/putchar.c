#include <stdio.h>

int putchar(c) int c;
{
	return fputc(c, stdout);
}
