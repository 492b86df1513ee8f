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

main(argc, argv) int argc; char **argv;
{
	int height;
	height = argc > 1 ? atoi(argv[1]) : 4;
	if (height < 1 || height > 10) {
		printf("usage: hanoi [HEIGHT from 1 to 10]\n");
		return 1;
	}
	move(height, 'A', 'C', 'B');
	printf("%d moves\n", moves);
	return 0;
}
