/* The reader behind strtol, strtoul and atol: white space, a sign, then digits of base 2 to 36
   (base 0 takes 0x as hexadecimal and a leading 0 as octal; base 16 allows the 0x). The long
   goes to out[0] (low word) and out[1]. kind 0 is strtoul: too large a value gives ULONG_MAX,
   a minus sign negates. kind 1 is strtol: the value is kept to LONG_MIN..LONG_MAX. Both set
   errno to ERANGE where they clamp. kind 2 is atol: decimal, the value wraps at 32 bits. */
#include <stdio.h>
#include <ctype.h>
#include <errno.h>
#include "libc.h"

void _strtox(s, endptr, base, out, kind) char *s; char **endptr; int base; unsigned *out; int kind;
{
	char *p;
	int neg, over, got, d;
	p = s;
	out[0] = 0;
	out[1] = 0;
	if (base != 0 && (base < 2 || base > 36)) {
		if (endptr)
			*endptr = s;
		errno = EINVAL;
		return;
	}
	while (isspace(*p))
		p++;
	neg = 0;
	if (*p == '-') {
		neg = 1;
		p++;
	} else if (*p == '+') {
		p++;
	}
	/* A 0x without a hexadecimal digit after it is the number 0 and the x is left. */
	if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && _scn_digit(p[2], 16) >= 0) {
		base = 16;
		p = p + 2;
	} else if (base == 0) {
		base = 10;
		if (*p == '0')
			base = 8;
	}
	over = 0;
	got = 0;
	while ((d = _scn_digit(*p, base)) >= 0) {
		if (_lmuladd(out, base, d))
			over = 1;
		got = 1;
		p++;
	}
	if (!got) {
		out[0] = 0;
		out[1] = 0;
		p = s;
	}
	if (endptr)
		*endptr = p;
	if (kind == 1) {
		/* The magnitude may reach 80000000h only with a minus sign. */
		if (out[1] >= 0x8000 && !(neg && out[1] == 0x8000 && out[0] == 0))
			over = 1;
		if (over) {
			errno = ERANGE;
			out[0] = neg ? 0 : 0xFFFF;
			out[1] = neg ? 0x8000 : 0x7FFF;
			return;
		}
	} else if (kind == 0 && over) {
		errno = ERANGE;
		out[0] = 0xFFFF;
		out[1] = 0xFFFF;
		return;
	}
	if (neg) {
		out[0] = -out[0];
		out[1] = ~out[1];
		if (out[0] == 0)
			out[1]++;
	}
}
