/* Characters compare as unsigned values, as C requires. An unsigned char widens with a zero
   high byte only when it is assigned to an int, so the difference is taken on ints. */
#include <string.h>

int strcmp(a, b) unsigned char *a; unsigned char *b;
{
	int x, y;
	while (*a && *a == *b) {
		a++;
		b++;
	}
	x = *a;
	y = *b;
	return x - y;
}
