/* Characters compare as unsigned values, as C requires. An unsigned char widens with a zero
   high byte only when it is assigned to an int, so the difference is taken on ints. */
#include <string.h>

int strncmp(a, b, n) unsigned char *a; unsigned char *b; unsigned n;
{
	int x, y;
	if (n == 0)
		return 0;
	while (--n && *a && *a == *b) {
		a++;
		b++;
	}
	x = *a;
	y = *b;
	return x - y;
}
