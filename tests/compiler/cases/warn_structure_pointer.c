struct s { int a; char b; } w[3], *p, *q, **pp;
struct s *arr[2];
int n;
char *cp;
main()
{
	p++;
	--p;
	p = p + 1;
	p = p - n;
	p += 2;
	p = 1 + p;
	n = p - q;
	arr[1]++;
	(*pp)++;
	pp++;
	cp++;
	p = p + 0;
	p = w;
	n = p->a;
	p->b--;
	p = p + sizeof(struct s);
	p += 2 * sizeof(struct s);
	p = p + 4;
}
