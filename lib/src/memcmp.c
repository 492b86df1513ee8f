#include <string.h>

int memcmp(a, b, n) unsigned char *a; unsigned char *b; unsigned n;
{
	int x, y;
	while (n--) {
		if (*a != *b) {
			x = *a;
			y = *b;
			return x - y;
		}
		a++;
		b++;
	}
	return 0;
}
