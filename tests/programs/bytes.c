/* char and unsigned char combined with constants inside and outside their range, casts between
   the four integer types, constant folding that agrees with the code, and ?: and for with
   operands too long for a short jump. */
#include <stdio.h>

int pick(x)
int x;
{
	return x == 1 ? 10 : x == 2 ? 20 : x == 3 ? 30 : x == 4 ? 40 : x == 5 ? 50 : x == 6 ? 60
	    : x == 7 ? 70 : x == 8 ? 80 : x == 9 ? 90 : 0;
}

int main()
{
	char c;
	unsigned char uc;
	int i, n, a, b;

	c = 2;
	printf("%d %d %d\n", c == 258, c * 1000, 2000 / c);
	c = -2;
	printf("%d %d %d\n", c & 255, c & 127, c + 256);
	printf("%d %d\n", 255 - c, 1000 | c);
	c = 100;
	printf("%d %d %d %d\n", c + 200, c < 200, c + 27, c - 300);
	uc = 200;
	printf("%d %d %d %d\n", uc + 100, uc == -56, uc < 300, uc - 201);
	printf("%d %d %d\n", uc & 15, 255 - uc, uc > 199);
	c = 10;
	c *= 300;
	printf("%d\n", c);
	c = 100;
	c /= 300;
	printf("%d\n", c);

	uc = 200;
	c = -1;
	i = uc;
	printf("%d %d %d\n", (int)uc, i, (unsigned)uc);
	printf("%d %u %u\n", (int)(unsigned char)c, (unsigned)c, (unsigned)(unsigned char)c);
	i = 300;
	printf("%d %d %d\n", (char)i, (unsigned char)i, (int)(char)200);
	i = -1;
	printf("%d %d\n", (unsigned char)i, (char)(unsigned char)i);

	printf("%d %d %d %d %d\n", -7 / 2, -100 / 10, -1 < 0, -7 % 2, 7 % -2);
	printf("%d %d %u\n", -1 > 0, (unsigned)-1 > 0, (unsigned)-7 / 2);
	n = -7;
	printf("%d %d\n", n / 2 == -7 / 2, n % 2 == -7 % 2);

	for (i = 1; i <= 10; i += 1)
		printf("%d ", pick(i));
	printf("\n");
	a = 0;
	b = 0;
	for (i = 0; i < 3; a = a + 1, b = b + a * 2, n = a + b + a * b + (a - b) * (a + b) + a * 3 + b * 5 + (a ^ b) * 7 + (a | b) * 11 + (a & b) * 13 + a * b * a + b * a * b, i++)
		;
	printf("%d %d %d\n", a, b, n);
	return 0;
}
