struct s { int a; char b; } v, w[3];
int t[5], m[3][4];
int *q;
g(int x, char *y)
{
	int k;
	char buf[4];
	k = x;
	buf[1] = *y;
	k = t[k];
	k = m[1][k];
	k = v.b;
	k = w[k].b;
	k = q[2];
	y = buf;
	y = &buf[2];
	k = sizeof(struct s) + sizeof m + sizeof m[1] + sizeof(char *);
	return k;
}
