/* An interpreter of arithmetic on 32-bit longs, in standard C (compile with -x). Each line is an
   expression such as "(1 + 2) * 3" or an assignment such as "x = 40000 * 40000 / 7", and its
   value is printed. Numbers are decimal, hexadecimal with 0x or octal with a leading 0 (read by
   strtol); the operators are | ^ & << >> + - * / % with C's precedence, unary - and ~, and
   parentheses; a to z are variables. Each binary operator is a function reached through a table
   that the parser climbs by precedence. A bad line is shown with what is wrong and where; the
   exit status is the number of bad lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <errno.h>

typedef long (*binary_fn)(long, long);

struct op {
	const char *name;
	int prec;
	binary_fn fn;
};

static const char *p;
static const char *line_start;
static const char *error;
static int error_column;
static long vars[26];

static void fail(const char *message)
{
	if (error == NULL) {
		error = message;
		error_column = (int) (p - line_start) + 1;
	}
}

/* The arithmetic wraps at 32 bits, as the machine's does: it is done in unsigned long. */
static long add(long a, long b) { return (long) ((unsigned long) a + (unsigned long) b); }
static long sub(long a, long b) { return (long) ((unsigned long) a - (unsigned long) b); }
static long mul(long a, long b) { return (long) ((unsigned long) a * (unsigned long) b); }
static long bit_and(long a, long b) { return a & b; }
static long bit_or(long a, long b) { return a | b; }
static long bit_xor(long a, long b) { return a ^ b; }

static long quo(long a, long b)
{
	if (b == 0) {
		fail("division by zero");
		return 0;
	}
	return a / b;
}

static long rem(long a, long b)
{
	if (b == 0) {
		fail("division by zero");
		return 0;
	}
	return a % b;
}

static long shl(long a, long b)
{
	if (b < 0 || b > 31) {
		fail("shift count not 0 to 31");
		return 0;
	}
	return (long) ((unsigned long) a << b);
}

static long shr(long a, long b)
{
	if (b < 0 || b > 31) {
		fail("shift count not 0 to 31");
		return 0;
	}
	return a >> b;
}

/* Two-character operators before the one-character ones that begin them. */
static const struct op ops[] = {
	{"<<", 4, shl}, {">>", 4, shr}, {"|", 1, bit_or}, {"^", 2, bit_xor}, {"&", 3, bit_and},
	{"+", 5, add}, {"-", 5, sub}, {"*", 6, mul}, {"/", 6, quo}, {"%", 6, rem},
};

static void skip_blanks(void)
{
	while (*p == ' ' || *p == '\t')
		p++;
}

static const struct op *next_op(void)
{
	size_t i;
	skip_blanks();
	for (i = 0; i < sizeof ops / sizeof ops[0]; i++)
		if (strncmp(p, ops[i].name, strlen(ops[i].name)) == 0)
			return &ops[i];
	return NULL;
}

static long expression(int min_prec);

static long operand(void)
{
	long value;
	char *end;
	skip_blanks();
	if (*p == '(') {
		p++;
		value = expression(1);
		skip_blanks();
		if (*p == ')')
			p++;
		else
			fail("missing )");
		return value;
	}
	if (*p == '-') {
		p++;
		return (long) (0UL - (unsigned long) operand());
	}
	if (*p == '~') {
		p++;
		return ~operand();
	}
	if (*p >= 'a' && *p <= 'z')
		return vars[*p++ - 'a'];
	if (isdigit((unsigned char) *p)) {
		errno = 0;
		value = strtol(p, &end, 0);
		if (errno == ERANGE)
			fail("number out of range");
		p = end;
		return value;
	}
	fail("number, variable or ( expected");
	return 0;
}

/* Operators of at least min_prec group to the left; a higher one binds its right operand. */
static long expression(int min_prec)
{
	long left = operand();
	const struct op *o;
	while ((o = next_op()) != NULL && o->prec >= min_prec) {
		p += strlen(o->name);
		left = o->fn(left, expression(o->prec + 1));
	}
	return left;
}

int main(void)
{
	char line[120];
	char *newline;
	const char *q;
	int bad = 0, var;
	long value;
	while (fgets(line, sizeof line, stdin) != NULL) {
		newline = strchr(line, '\n');
		if (newline != NULL)
			*newline = '\0';
		p = line_start = line;
		error = NULL;
		skip_blanks();
		if (*p == '\0')
			continue;
		var = -1;
		if (*p >= 'a' && *p <= 'z') {
			for (q = p + 1; *q == ' '; q++)
				;
			if (*q == '=') {
				var = *p - 'a';
				p = q + 1;
			}
		}
		value = expression(1);
		skip_blanks();
		if (*p != '\0')
			fail("operator expected");
		if (error != NULL) {
			printf("%s\n%*s^ %s\n", line, error_column - 1, "", error);
			bad++;
		} else if (var >= 0) {
			vars[var] = value;
			printf("%c = %ld\n", 'a' + var, value);
		} else {
			printf("%ld (0x%08lX)\n", value, (unsigned long) value);
		}
	}
	return bad;
}
