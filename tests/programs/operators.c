/* Operators on int, unsigned, char and pointers, with 16-bit wrap-around. */
#include <stdio.h>

int i, j;
unsigned u, v;
char c, d;
int arr[4];

main()
{
	int *p;
	int *q;
	char *s;
	i = 32767;
	i = i + 1;
	printf("%d\n", i);
	u = 65535;
	u = u + 2;
	printf("%u\n", u);
	i = -7;
	j = 2;
	printf("%d %d %d %d\n", i / j, i % j, i * j, i - j);
	u = 65535;
	v = 2;
	printf("%u %u\n", u / v, u % v);
	i = -16;
	printf("%d %d\n", i >> 2, i << 2);
	u = 0x8001;
	printf("%x %x\n", u >> 1, u << 1);
	c = 200;
	printf("%d\n", c);
	c = 100;
	d = 100;
	i = c + d;
	printf("%d\n", i);
	i = -1;
	u = 1;
	printf("%d %d\n", i < 1, u < i);
	printf("%d %d %d\n", 7 & 3, 5 | 2, 6 ^ 3);
	printf("%d %d %d\n", ~0, !0, !5);
	i = 5;
	printf("%d %d %d %d\n", i++, i, --i, i);
	i = 10;
	i += 5;
	i -= 3;
	i *= 2;
	i /= 4;
	i %= 4;
	printf("%d\n", i);
	i = 1;
	i <<= 4;
	i |= 3;
	i &= 0x1E;
	i ^= 0xFF;
	i >>= 1;
	printf("%d\n", i);
	i = 3;
	j = i > 2 ? 10 : 20;
	printf("%d %d\n", j, i > 5 ? 10 : 20);
	printf("%d %d %d %d\n", 1 && 0, 1 || 0, 0 && 1, 2 && 3);
	arr[0] = 10;
	arr[1] = 20;
	arr[2] = 30;
	p = arr;
	q = p + 2;
	printf("%d\n", *q);
	q = p;
	q++;
	printf("%d %d\n", *q, q - p);
	q = &arr[3];
	printf("%d\n", q - p);
	s = "abcdef";
	printf("%c %c %d\n", *(s + 3), s[5], (s + 4) - s);
	printf("%d %d %d\n", -(3 - 5), 2 + 3 * 4, (2 + 3) * 4);
	printf("%d %d\n", sizeof(int), sizeof(char *));
	return 0;
}
