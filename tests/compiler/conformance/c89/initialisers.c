/* Initialization (C89 3.5.7 and its examples), float written as int, for objects with static
   storage and for automatic ones. Returns 0 when every check holds. */
int memcmp_(char *a, char *b, int n)
{
	while (n-- > 0)
		if (*a++ != *b++)
			return 1;
	return 0;
}

int x[] = { 1, 3, 5 };
int y[4][3] = {
	{ 1, 3, 5 },
	{ 2, 4, 6 },
	{ 3, 5, 7 },
};
int y2[4][3] = {
	1, 3, 5, 2, 4, 6, 3, 5, 7
};
int z[4][3] = {
	{ 1 }, { 2 }, { 3 }, { 4 }
};
struct { int a[3], b; } w[] = { { 1 }, 2 };
short q[4][3][2] = {
	{ 1 },
	{ 2, 3 },
	{ 4, 5, 6 }
};
short q2[4][3][2] = {
	1, 0, 0, 0, 0, 0,
	2, 3, 0, 0, 0, 0,
	4, 5, 6
};
short q3[4][3][2] = {
	{
		{ 1 },
	},
	{
		{ 2, 3 },
	},
	{
		{ 4, 5 },
		{ 6 },
	}
};
char s[] = "abc", t[3] = "abc";
char *p = "abc";
typedef int A[];
A a = { 1, 2 }, b = { 3, 4, 5 };
int scalar = { 9 };
int *address = &y[1][2];
struct point { int x, y; } points[3] = { 1, 2, 3 };
union { int i; char c[2]; } u = { 0x4142 };

int statics(void)
{
	if (sizeof x != 3 * sizeof(int) || x[2] != 5)
		return 10;
	if (memcmp_((char *)y, (char *)y2, sizeof y) || y[3][0] != 0 || y[1][2] != 6)
		return 11;
	if (z[2][0] != 3 || z[2][1] != 0 || z[3][0] != 4)
		return 12;
	if (sizeof w != 2 * sizeof w[0] || w[0].a[0] != 1 || w[0].b != 0 || w[1].a[0] != 2)
		return 13;
	if (memcmp_((char *)q, (char *)q2, sizeof q) || memcmp_((char *)q, (char *)q3, sizeof q))
		return 14;
	if (sizeof s != 4 || sizeof t != 3 || t[2] != 'c' || s[3] != 0 || p[1] != 'b')
		return 15;
	if (sizeof a != 2 * sizeof(int) || sizeof b != 3 * sizeof(int) || b[2] != 5)
		return 16;
	if (scalar != 9 || *address != 6)
		return 17;
	if (points[1].x != 3 || points[1].y != 0 || points[2].x != 0)
		return 18;
	if (u.c[0] != 0x42 || u.c[1] != 0x41)
		return 19;
	return 0;
}

int automatic(int seed)
{
	int x[] = { 1, 3, 5 };
	int z[4][3] = { { 1 }, { 2 }, { 3 }, { 4 } };
	struct { int a[3], b; } w[] = { { 1 }, 2 };
	short q[4][3][2] = { { 1 }, { 2, 3 }, { 4, 5, 6 } };
	char s[] = "abc", t[3] = "abc";
	int n = seed * 2 + x[1], m = n + 1;
	struct point pt = { 5 };
	struct point copy = pt;
	if (sizeof x != 3 * sizeof(int) || x[0] + x[1] + x[2] != 9)
		return 20;
	if (z[2][0] != 3 || z[2][1] != 0)
		return 21;
	if (sizeof w != 2 * sizeof w[0] || w[1].a[0] != 2 || w[1].b != 0)
		return 22;
	if (memcmp_((char *)q, (char *)q2, sizeof q))
		return 23;
	if (sizeof s != 4 || sizeof t != 3 || s[0] != 'a')
		return 24;
	if (n != 13 || m != 14)
		return 25;
	if (copy.x != 5 || copy.y != 0)
		return 26;
	return 0;
}

int main(void)
{
	int r = statics();
	if (r)
		return r;
	/* Automatic objects are initialised each time their block is entered. */
	r = automatic(5);
	if (r)
		return r;
	return automatic(5);
}
