/* Writes the string and a newline. */
#include <stdio.h>

int puts(s) char *s;
{
	while (*s)
		if (putchar(*s++) == EOF)
			return EOF;
	return putchar('\n') == EOF ? EOF : 0;
}
