/* A table of records walked by pointer, the language's way: a pointer steps in bytes, so
   the step is the record's size. Tests with && and || and a conditional. */
#include <stdio.h>

struct rec {
	int key;
	int weight;
	char kind;
} table[200];

main()
{
	struct rec *p, *end;
	int round, i, heavy, light, total;
	for (i = 0; i < 200; i++) {
		table[i].key = i * 7 % 200;
		table[i].weight = i % 13;
		table[i].kind = i % 3;
	}
	heavy = light = total = 0;
	for (round = 0; round < 200; round++) {
		end = table + 200 * sizeof(struct rec);
		for (p = table; p < end; p = p + sizeof(struct rec)) {
			if ((p->kind == 1 && p->weight > 6) || p->key < 10)
				heavy++;
			else
				light++;
			total += p->kind == 2 ? p->weight : 1;
		}
	}
	printf("%d %d %d\n", heavy, light, total);
	return 0;
}
