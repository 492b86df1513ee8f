/* evalx.c: an expression evaluator in the extended language (build it with veltacc -x, the
   Compile option "Extended language (standard C)"): 32-bit long arithmetic, a table of
   operators called through function pointers, structures passed around by pointer and value. */
#include <stdio.h>

typedef long (*binop)(long, long);

struct op {
	char sym;
	int prec;
	binop fn;
};

struct result {
	long value;
	int error;  /* 0, or what went wrong */
};

static long add(long a, long b) { return a + b; }
static long sub(long a, long b) { return a - b; }
static long mul(long a, long b) { return a * b; }
static long quo(long a, long b) { return a / b; }
static long rem(long a, long b) { return a % b; }

static struct op ops[] = {
	{ '+', 1, add }, { '-', 1, sub }, { '*', 2, mul }, { '/', 2, quo }, { '%', 2, rem },
};

struct parser {
	const char *p;
	int error;
};

enum { OK, SYNTAX, DIVISION };

static const struct op *find_op(char c)
{
	int i;
	for (i = 0; i < (int)(sizeof ops / sizeof ops[0]); i++)
		if (ops[i].sym == c)
			return &ops[i];
	return 0;
}

static void skip(struct parser *ps)
{
	while (*ps->p == ' ')
		ps->p++;
}

static long expr(struct parser *ps, int min_prec);

static long primary(struct parser *ps)
{
	long value = 0;
	skip(ps);
	if (*ps->p == '(') {
		ps->p++;
		value = expr(ps, 1);
		skip(ps);
		if (*ps->p++ != ')')
			ps->error = SYNTAX;
		return value;
	}
	if (*ps->p == '-') {
		ps->p++;
		return -primary(ps);
	}
	if (*ps->p < '0' || *ps->p > '9') {
		ps->error = SYNTAX;
		return 0;
	}
	while (*ps->p >= '0' && *ps->p <= '9')
		value = value * 10 + (*ps->p++ - '0');
	return value;
}

/* Precedence climbing: operators of at least min_prec, each grouping to the left. */
static long expr(struct parser *ps, int min_prec)
{
	long left = primary(ps);
	for (;;) {
		const struct op *o;
		long right;
		skip(ps);
		o = find_op(*ps->p);
		if (!o || o->prec < min_prec || ps->error)
			return left;
		ps->p++;
		right = expr(ps, o->prec + 1);
		if ((o->fn == quo || o->fn == rem) && right == 0) {
			ps->error = DIVISION;
			return 0;
		}
		left = o->fn(left, right);
	}
}

static struct result evaluate(const char *text)
{
	struct parser ps;
	struct result r;
	ps.p = text;
	ps.error = OK;
	r.value = expr(&ps, 1);
	skip(&ps);
	if (!ps.error && *ps.p)
		ps.error = SYNTAX;
	r.error = ps.error;
	return r;
}

static void put_long(long v)
{
	char digits[12];
	int n = 0;
	unsigned long u = v < 0 ? -(unsigned long)v : (unsigned long)v;
	do
		digits[n++] = (char)('0' + u % 10);
	while ((u /= 10) != 0);
	if (v < 0)
		putchar('-');
	while (n > 0)
		putchar(digits[--n]);
}

static const char *samples[] = {
	"1 + 2 * 3",
	"(1 + 2) * 3",
	"100000 * 300",
	"2147483647 + 1",
	"-7 / 2",
	"-7 % 2",
	"1 - 2 - 3",
	"65536 * 65536",
	"12 / (3 - 3)",
	"4 +",
};

int main(void)
{
	int i;
	for (i = 0; i < (int)(sizeof samples / sizeof samples[0]); i++) {
		struct result r = evaluate(samples[i]);
		printf("%s = ", samples[i]);
		if (r.error == OK)
			put_long(r.value);
		else
			printf(r.error == DIVISION ? "division by zero" : "syntax error");
		putchar('\n');
	}
	return 0;
}
