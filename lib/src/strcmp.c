/* Characters compare as unsigned values, as C requires. */
#include <string.h>

int strcmp(a, b) char *a; char *b;
{
	while (*a && *a == *b) {
		a++;
		b++;
	}
	return (*a & 255) - (*b & 255);
}

int strncmp(a, b, n) char *a; char *b; unsigned n;
{
	if (n == 0)
		return 0;
	while (--n && *a && *a == *b) {
		a++;
		b++;
	}
	return (*a & 255) - (*b & 255);
}
