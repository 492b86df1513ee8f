/* Leading white space, an optional sign, then decimal digits; the value wraps at 16 bits. */
#include <stdlib.h>
#include <ctype.h>

int atoi(s) char *s;
{
	int n, neg;
	n = 0;
	neg = 0;
	while (isspace(*s))
		s++;
	if (*s == '-') {
		neg = 1;
		s++;
	} else if (*s == '+') {
		s++;
	}
	while (*s >= '0' && *s <= '9')
		n = n * 10 + *s++ - '0';
	return neg ? -n : n;
}
