/* The table of records.c written in the extended language: the pointer counts records. */
#include <stdio.h>

struct rec {
	int key;
	int weight;
	char kind;
} table[200];

int main(void)
{
	int heavy = 0, light = 0, total = 0;
	for (int i = 0; i < 200; i++) {
		table[i].key = i * 7 % 200;
		table[i].weight = i % 13;
		table[i].kind = i % 3;
	}
	for (int round = 0; round < 200; round++) {
		struct rec *end = table + 200;
		for (struct rec *p = table; p < end; p++) {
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
