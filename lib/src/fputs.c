#include <stdio.h>

int fputs(s, fp) char *s; char *fp;
{
	while (*s)
		if (fputc(*s++, fp) == EOF)
			return EOF;
	return 0;
}
