/* A reverse Polish calculator: each input line holds numbers and the operators + - * / % and
   prints the value left on the stack, or a message for a malformed line. */
#include <stdio.h>
#include <string.h>
#include <ctype.h>
#include <stdlib.h>

#define DEPTH 20

int stack[DEPTH];
int depth;

int push(v) int v;
{
	if (depth == DEPTH)
		return 0;
	stack[depth++] = v;
	return 1;
}

/* Evaluates one line; returns 0 and prints why when it is malformed. */
int evaluate(line) char *line;
{
	char *p;
	int a, b;
	depth = 0;
	p = line;
	for (;;) {
		while (isspace(*p))
			p++;
		if (*p == 0)
			break;
		if (isdigit(*p) || (*p == '-' && isdigit(p[1]))) {
			if (!push(atoi(p))) {
				printf("stack full\n");
				return 0;
			}
			p++;
			while (isdigit(*p))
				p++;
			continue;
		}
		if (strchr("+-*/%", *p) == NULL || depth < 2) {
			printf("bad input at '%c'\n", *p);
			return 0;
		}
		b = stack[--depth];
		a = stack[--depth];
		switch (*p++) {
		case '+': a = a + b; break;
		case '-': a = a - b; break;
		case '*': a = a * b; break;
		case '/':
		case '%':
			if (b == 0) {
				printf("division by zero\n");
				return 0;
			}
			a = p[-1] == '/' ? a / b : a % b;
			break;
		}
		push(a);
	}
	if (depth != 1) {
		printf("%d values left\n", depth);
		return 0;
	}
	printf("%d\n", stack[0]);
	return 1;
}

main()
{
	char line[128];
	int bad;
	bad = 0;
	while (gets(line))
		if (!evaluate(line))
			bad++;
	return bad;
}
