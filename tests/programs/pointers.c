/* Pointers and the comparison operators: unscaled + and -, scaled ++ and subscripts, pointer
   comparisons (unsigned), pointers to pointers, casts, and char and unsigned comparisons. */
#include <stdio.h>

int vals[5] = {10, 20, 30, 40, 50};
char text[] = "pointer";
char *words[3] = {"ab", "cd", "ef"};

int cmp(a, b) int a; int b;
{
	return (a < b) * 32 + (a <= b) * 16 + (a > b) * 8 + (a >= b) * 4 + (a == b) * 2 + (a != b);
}

int ucmp(a, b) unsigned a; unsigned b;
{
	return (a < b) * 32 + (a <= b) * 16 + (a > b) * 8 + (a >= b) * 4 + (a == b) * 2 + (a != b);
}

main()
{
	int *p;
	int *q;
	int **pp;
	char *s;
	char **w;
	char c;
	unsigned char uc;
	int i;
	p = vals;
	p += 4;
	printf("%d %d\n", *p, p[1]);
	p = vals;
	p++;
	p++;
	printf("%d %d %d\n", *p, p[-1], p[2]);
	p--;
	printf("%d\n", *p);
	q = vals + 8;
	printf("%d %d %d %d\n", q > p, q < p, q >= vals + 8, q - vals);
	pp = &p;
	**pp = 99;
	printf("%d %d\n", vals[1], *(*pp + 2));
	s = text;
	s++;
	s = s + 2;
	printf("%c %s %d\n", *s, s, s - text);
	w = words;
	w++;
	printf("%s %c %s\n", *w, w[1][1], words[0]);
	i = 300;
	c = i;
	uc = i;
	printf("%d %d %d\n", c, uc, (char) 511);
	c = -1;
	uc = 255;
	printf("%d %d %d\n", c < 0, uc < 0, uc == 255);
	printf("%d %d %d\n", cmp(1, 2), cmp(2, 2), cmp(-1, 1));
	printf("%d %d %d\n", ucmp(1, 2), ucmp(2, 2), ucmp(-1, 1));
	printf("%u %d\n", (unsigned) -2, (int) 65535);
	return 0;
}
