/* Every statement, recursion, static locals, old-style parameters, the register argument count,
   asm and string folding (compiled with -f). */
#include <stdio.h>

int fib(n) int n;
{
	if (n < 2)
		return n;
	return fib(n - 1) + fib(n - 2);
}

int fact(int n)
{
	return n <= 1 ? 1 : n * fact(n - 1);
}

int counter()
{
	static int count;
	count++;
	return count;
}

/* Sums its arguments: the first one is the count of those after it, checked against AX. */
register int sum(last) int last;
{
	int n, total, *ap;
	n = _nargs();
	ap = &last + n * 2 - 2;
	total = 0;
	if (*ap != n - 1)
		return -1;
	while (--n > 0) {
		ap--;
		total += *ap;
	}
	return total;
}

int _nargs();

char *kind(int c)
{
	switch (c) {
	case 'a':
	case 'e':
		return "vowel";
	case ' ':
		return "blank";
	default:
		return "other";
	case '0':
		return "zero";
	}
}

int nodefault(int x)
{
	int r;
	r = 0;
	switch (x) {
	case 1:
		r = 10;
	case 2:
		r = r + 20;
		break;
	case 3:
		r = 30;
		break;
	}
	return r;
}

main()
{
	int i, j, n;
	char *p;
	char *q;
	for (i = 0; i < 10; i++)
		printf("%d ", fib(i));
	printf("\n%d %d\n", fact(7), fact(0));
	i = 0;
	while (1) {
		if (++i > 5)
			break;
		if (i % 2)
			continue;
		printf("w%d ", i);
	}
	i = 3;
	do {
		printf("d%d ", i);
	} while (--i);
	printf("\n");
	for (i = 0; i < 3; i++)
		for (j = 0; j < 3; j++) {
			if (j == i)
				continue;
			if (j > i)
				break;
			printf("%d%d ", i, j);
		}
	printf("\n");
	counter();
	counter();
	printf("%d\n", counter());
	printf("%d %d %d\n", sum(3, 10, 20, 30), sum(0), sum(2, 5));
	printf("%s %s %s %s\n", kind('e'), kind(' '), kind('x'), kind('0'));
	printf("%d %d %d %d\n", nodefault(1), nodefault(2), nodefault(3), nodefault(4));
	n = 0;
again:
	n++;
	if (n < 4)
		goto again;
	printf("goto %d\n", n);
	n = 7;
	asm " MOV AX,5";
	asm {
		ADD AX,AX
		MOV -6[BP],AX
	}
	printf("asm %d\n", n);
	p = "fold";
	q = "fold";
	printf("%d %d\n", p == q, "old" == q + 1);
	if (n == 10)
		printf("if\n");
	else
		printf("else\n");
	if (n != 10)
		printf("if\n");
	else if (n > 5)
		printf("else if\n");
	else
		printf("else\n");
	;
	{
		{}
	}
	return fib(10);
}
