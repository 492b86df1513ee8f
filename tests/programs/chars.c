/* Signed and unsigned chars combined with words on both sides, widened for unsigned words,
   words made of chars cast back to bytes, and - and ~ on chars: as a C programmer reckons. */
#include <stdio.h>

char c = -92, c21 = -21, m1 = -1, c63 = 63, c0 = 100, c1 = 100, cm = -100, c128 = -128;
unsigned char m = 13, m151 = 151, uc = 200, uz = 0;
int i = 1, g;
unsigned u = 1000, one = 1;
char *s = "\xF0z";

int main()
{
	int j;
	unsigned w;
	char k;

	printf("%d %d %d %d %d\n", i + c, i - c, i | c, i ^ c, c + i);
	j = 1;
	j += c;
	printf("%d %d\n", j, 1000 - s[0]);
	j = 0x1234;
	printf("%x %x\n", j & c, c & j);
	w = m1;
	printf("%u %u %u\n", w, (unsigned)m1, m1 + one);
	printf("%d %d %u %u %d\n", c21 < u, u > c21, c21 / u, c21 * u, m1 == w);
	w = ~c63;
	printf("%u\n", w);
	printf("%d %d\n", (unsigned char)(m << 5), ~(m151 << 10));
	g = 0;
	g = g - (c0 * c1);
	printf("%d", g);
	g = 0;
	g += c0 * c1;
	printf(" %d", g);
	g = 0;
	g -= cm % 75;
	printf(" %d\n", g);
	k = -1;
	k >>= one;
	printf("%d %d\n", k, (char)(c0 << 1));
	printf("%u %u %d %d %d %d\n", -uc, ~uc, -uc, ~uc, -c128, ~c128);
	printf("%d %d\n", (unsigned char)(i ? c : uc), (char)(i ? uc : c));
	/* An unsigned char joined into a word by | or ^: a test looks at the whole word. */
	w = 32768;
	if (w ^ uz) printf("^"); else printf("no ^");
	if (w | uz) printf(" |"); else printf(" no |");
	if (!(w | uz)) printf(" !"); else printf(" no !");
	printf("\n");
	/* A word cast to char is tested by the char it became. */
	w = 0x1200;
	printf("%d %d %d", (char)(w ^ 0x0300) != 0, (char)(w | 0x0300) ? 1 : 0, !(char)(w + 0x0300));
	if ((char)(w ^ 0x0300)) printf(" set\n"); else printf(" 0\n");
	return 0;
}
