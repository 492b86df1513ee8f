/* Totals by name, in standard C (compile with -x). Each input line is a name and an amount, such
   as "rent -650" or "salary 2400"; at the end each name is shown with its number of lines and
   its total, in the order the command line names: "total" (the default, largest first), "name"
   or "count" (most lines first). Amounts are longs read with strtol, so a total may reach two
   thousand million; a line that is not a name and a number is reported and left out. The
   table is sorted with qsort, by the comparison function that the order's name picks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <errno.h>

#define MAX_NAMES 50

struct entry {
	char name[16];
	long total;
	int count;
};

static struct entry table[MAX_NAMES];
static int names;

static int by_name(const void *a, const void *b)
{
	const struct entry *x = a;
	const struct entry *y = b;
	return strcmp(x->name, y->name);
}

static int by_total(const void *a, const void *b)
{
	const struct entry *x = a;
	const struct entry *y = b;
	if (x->total != y->total)
		return x->total < y->total ? 1 : -1;
	return strcmp(x->name, y->name);
}

static int by_count(const void *a, const void *b)
{
	const struct entry *x = a;
	const struct entry *y = b;
	if (x->count != y->count)
		return y->count - x->count;
	return strcmp(x->name, y->name);
}

static const struct {
	const char *word;
	int (*compare)(const void *, const void *);
} orders[] = {
	{"total", by_total},
	{"name", by_name},
	{"count", by_count},
};

/* n in decimal with a comma between groups of three digits. */
static char *grouped(long n, char *out)
{
	char digits[12];
	char *d = digits;
	char *o = out;
	int left;
	ltoa(n, digits, 10);
	if (*d == '-')
		*o++ = *d++;
	left = (int) strlen(d);
	while (*d != '\0') {
		*o++ = *d++;
		left--;
		if (left > 0 && left % 3 == 0)
			*o++ = ',';
	}
	*o = '\0';
	return out;
}

static struct entry *find(const char *name)
{
	int i;
	for (i = 0; i < names; i++)
		if (strcmp(table[i].name, name) == 0)
			return &table[i];
	if (names == MAX_NAMES)
		return NULL;
	strcpy(table[names].name, name);
	return &table[names++];
}

int main(int argc, char *argv[])
{
	char line[100];
	char name[16];
	char text[16];
	char *p;
	char *end;
	struct entry *e;
	int order = 0, number = 0, lines = 0, n, i;
	long amount, sum = 0;
	if (argc > 1) {
		for (order = 0; order < (int) (sizeof orders / sizeof orders[0]); order++)
			if (strcmp(argv[1], orders[order].word) == 0)
				break;
		if (order == (int) (sizeof orders / sizeof orders[0])) {
			fprintf(stderr, "tally: no order %s (total, name or count)\n", argv[1]);
			return 2;
		}
	}
	while (fgets(line, sizeof line, stdin) != NULL) {
		number++;
		p = strchr(line, '\n');
		if (p != NULL)
			*p = '\0';
		for (p = line; isspace((unsigned char) *p); p++)
			;
		if (*p == '\0')
			continue;
		for (n = 0; *p != '\0' && !isspace((unsigned char) *p); p++)
			if (n < 15)
				name[n++] = *p;
		name[n] = '\0';
		errno = 0;
		amount = strtol(p, &end, 10);
		if (end == p || errno == ERANGE) {
			printf("line %d left out: %s\n", number, line);
			continue;
		}
		while (isspace((unsigned char) *end))
			end++;
		if (*end != '\0') {
			printf("line %d left out: %s\n", number, line);
			continue;
		}
		e = find(name);
		if (e == NULL) {
			printf("line %d left out: more than %d names\n", number, MAX_NAMES);
			continue;
		}
		e->total += amount;
		e->count++;
		lines++;
	}
	qsort(table, names, sizeof table[0], orders[order].compare);
	printf("%-15s %5s %15s\n", "name", "lines", "total");
	for (i = 0; i < names; i++) {
		printf("%-15s %5d %15s\n", table[i].name, table[i].count, grouped(table[i].total, text));
		sum += table[i].total;
	}
	printf("%-15s %5d %15s\n", "(all)", lines, grouped(sum, text));
	return 0;
}
