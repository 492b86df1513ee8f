/* The towers of Hanoi: the moves for a tower of height given on the command line (default 4). */
#include <stdio.h>
#include <stdlib.h>

int moves;

move(n, from, to, spare) int n; char from; char to; char spare;
{
	if (n == 0)
		return;
	move(n - 1, from, spare, to);
	moves++;
	printf("%3d: disc %d from %c to %c\n", moves, n, from, to);
	move(n - 1, spare, to, from);
}

/* The first word of the DOS command tail at 80h in the program's segment. */
int height()
{
	char *tail;
	int n;
	tail = 0x81;
	n = atoi(tail);
	return n > 0 && n < 11 ? n : 4;
}

main()
{
	move(height(), 'A', 'C', 'B');
	printf("%d moves\n", moves);
	return 0;
}
