/* Compares as strcmp does, with the letters A-Z taken as a-z. */
#include <string.h>
#include <ctype.h>

int strnicmp(a, b, n) unsigned char *a; unsigned char *b; unsigned n;
{
	int x, y;
	while (n--) {
		x = tolower(*a++);
		y = tolower(*b++);
		if (x != y)
			return x - y;
		if (x == 0)
			break;
	}
	return 0;
}
