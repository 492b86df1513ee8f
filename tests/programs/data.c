/* Structures, unions, multi-dimensional arrays, global initialisers and sizeof. */
#include <stdio.h>

struct point {
	int x;
	int y;
	char tag;
};

union word {
	int w;
	char b[2];
};

struct point origin = {int 3, 4, char 'o'};
int table[2][3] = {1, 2, 3, 4, 5, 6};
char name[] = "tamrix";
char *names[] = {"zero", "one", "two"};
int grid[3][4][2];
struct point pts[3];

int area(p) struct point *p;
{
	return p->x * p->y;
}

main()
{
	struct point a;
	struct point *pp;
	union word u;
	int i, j, k, total;
	a.x = 6;
	a.y = 7;
	a.tag = 'a';
	printf("%d %d %c %d\n", a.x, a.y, a.tag, area(a));
	printf("%d %d %c\n", origin.x, origin.y, origin.tag);
	printf("%d %d %d\n", sizeof(struct point), sizeof(union word), sizeof(pts));
	u.w = 0x4142;
	printf("%c%c %x\n", u.b[0], u.b[1], u.w);
	u.b[1] = 0;
	printf("%d\n", u.w);
	total = 0;
	for (i = 0; i < 2; i++)
		for (j = 0; j < 3; j++)
			total = total * 2 + table[i][j];
	printf("%d %d %d\n", table[1][2], table[0][1], total);
	for (i = 0; i < 3; i++)
		for (j = 0; j < 4; j++)
			for (k = 0; k < 2; k++)
				grid[i][j][k] = i * 100 + j * 10 + k;
	printf("%d %d %d\n", grid[2][3][1], grid[1][0][1], sizeof(grid));
	for (i = 0; i < 3; i++) {
		pts[i].x = i;
		pts[i].y = i * i;
		pts[i].tag = 'A' + i;
	}
	pp = pts;
	pp = pp + sizeof(struct point) * 2;
	printf("%d %d %c\n", pp->x, pp->y, pp->tag);
	printf("%s %d %c %s\n", name, sizeof(name), name[3], names[2]);
	return 0;
}
