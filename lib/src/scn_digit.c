#include <stdio.h>
#include <ctype.h>
#include "libc.h"

/* The value of digit c in base, or -1. */
int _scn_digit(c, base) int c; int base;
{
	int d;
	if (c >= '0' && c <= '9')
		d = c - '0';
	else if (c >= 'a' && c <= 'z')
		d = c - 'a' + 10;
	else if (c >= 'A' && c <= 'Z')
		d = c - 'A' + 10;
	else
		return -1;
	return d < base ? d : -1;
}
