/* CPU-bound: walking and relinking a linked list of structures, pointer chasing. */
#include <stdio.h>

struct node {
	int value;
	struct node *next;
};

struct node nodes[500];
struct node *head;

/* The node numbered k: pointer arithmetic counts bytes, and a node takes four. */
struct node *node_at(k)
int k;
{
	struct node *p;
	p = nodes;
	return p + k * 4;
}

main()
{
	int i;
	unsigned round, sum;
	struct node *p, *q;
	for (i = 0; i < 500; i++) {
		nodes[i].value = i * 3;
		nodes[i].next = 0;
	}
	head = 0;
	for (i = 0; i < 500; i++) {
		p = node_at((i * 7) % 500);
		p->next = head;
		head = p;
	}
	sum = 0;
	for (round = 0; round < 48000; round++) {
		for (p = head; p; p = p->next)
			sum += p->value;
		/* move the first node to the end */
		q = head;
		head = q->next;
		for (p = head; p->next; p = p->next)
			;
		p->next = q;
		q->next = 0;
	}
	printf("%u %d\n", sum, head->value);
	return 0;
}
