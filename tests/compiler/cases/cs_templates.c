char c, d;
unsigned char uc;
int i, j;
unsigned u;
int *p;
char *s;
f()
{
	i = c;
	i = uc;
	c = d;
	c = i;
	i = i + c;
	i = i * 2;
	i = i * j;
	u = u * j;
	i = i / j;
	u = u % j;
	i = i * c;
	i = i / c;
	i = i / uc;
	i = i << j;
	i = i >> 3;
	i = i == c;
	i = i < uc;
	i = j - f();
	p++;
	s++;
	c++;
	i = -i;
	i = ~c;
	i = i & c;
	i = i | c;
}
