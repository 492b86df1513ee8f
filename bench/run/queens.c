/* CPU-bound: every placement of eight queens, found by backtracking, many times over. */
#include <stdio.h>

int column[8], up[15], down[15];
int solutions;

place(row)
int row;
{
	int c;
	if (row == 8) {
		solutions++;
		return;
	}
	for (c = 0; c < 8; c++) {
		if (!column[c] && !up[row + c] && !down[row - c + 7]) {
			column[c] = up[row + c] = down[row - c + 7] = 1;
			place(row + 1);
			column[c] = up[row + c] = down[row - c + 7] = 0;
		}
	}
}

main()
{
	int round;
	for (round = 0; round < 900; round++)
		place(0);
	printf("%d solutions\n", solutions);
	return 0;
}
