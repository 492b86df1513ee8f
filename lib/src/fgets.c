/* Reads at most n - 1 characters, up to and including a newline. */
#include <stdio.h>

char *fgets(buf, n, fp) char *buf; int n; char *fp;
{
	int c;
	char *p;
	p = buf;
	while (n > 1) {
		c = fgetc(fp);
		if (c == EOF)
			break;
		*p++ = c;
		n--;
		if (c == '\n')
			break;
	}
	if (p == buf)
		return NULL;
	*p = 0;
	return buf;
}
