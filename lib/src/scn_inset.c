#include <stdio.h>
#include <ctype.h>
#include "libc.h"

/* Whether c is in the set from set up to end (a "]" right at the start is a member, a-z a range). */
int _scn_inset(c, set, end) int c; unsigned char *set; unsigned char *end;
{
	int lo, hi;
	unsigned char *p;
	for (p = set; p < end; p++) {
		lo = *p;
		if (p[1] == '-' && p + 2 < end) {
			hi = p[2];
			if (c >= lo && c <= hi)
				return 1;
			p = p + 2;
		} else if (c == lo) {
			return 1;
		}
	}
	return 0;
}
