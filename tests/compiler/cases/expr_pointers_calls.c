int *p, *q, x, n;
char *s;
int *fp;
register int pr();
int f();
struct st { int a; char b; } sv, *sp2;
g()
{
	x = p + 1;
	x = p[1];
	x = p - q;
	f(x, n);
	pr(x, n);
	(*fp)(x);
	x = *s;
	*p = x;
	*p += 1;
	x = f(x) - f(n);
	s[x] = 0;
	x = sp2->b;
	x = sizeof(struct st);
}
