/* Errors of the extended language's expressions. */
struct pt { int x, y; } a;
struct other { int x, y; } o;
int takes(int *p) { return *p; }
int value(struct pt p) { return p.x; }
long l;
int *p;
int main(void)
{
	int i = 0;
	a = o;
	takes(a);
	value(&a);
	i();
	p = l * p;
	l = 4294967296;
	return a;
}
