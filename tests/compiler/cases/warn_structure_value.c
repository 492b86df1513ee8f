struct s { int a; struct t { int x; } in; } v, w[3];
int f();
char *p;
main()
{
	f(v);
	p = v;
	f(w[1]);
	f(v.in);
	p = w[2].in;
	f(w);
	f(&v.a);
	f(v.a);
	p = &w[1].a;
}
