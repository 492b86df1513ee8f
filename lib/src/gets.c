/* Reads a line without its newline; NULL at the end of input when nothing was read. */
#include <stdio.h>

char *gets(buf) char *buf;
{
	int c;
	char *p;
	p = buf;
	while ((c = getchar()) != EOF && c != '\n')
		*p++ = c;
	if (c == EOF && p == buf)
		return NULL;
	*p = 0;
	return buf;
}
