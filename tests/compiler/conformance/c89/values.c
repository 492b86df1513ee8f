/* Structures as values (C89 3.3.16.1, 3.3.2.2, 3.6.6.4): assignment copies, an argument is a
   copy, a function may return one; function pointers (3.3.2.2, 3.5.4.3). */
struct pt { int x, y; };
typedef int (*binop)(int, int);

struct pt make(int x, int y)
{
	struct pt p;
	p.x = x;
	p.y = y;
	return p;
}

int spoil(struct pt p)
{
	p.x = 99;
	return p.x + p.y;
}

int add(int a, int b) { return a + b; }
int sub(int a, int b) { return a - b; }
binop pick(int k) { return k ? sub : add; }

struct op { char name; binop fn; } ops[2] = { { '+', add }, { '-', sub } };

int main(void)
{
	struct pt a, b, c[2];
	binop f = add;
	int (*g)(int, int) = sub;
	a = make(1, 2);
	b = a;
	b.x = 5;
	c[1] = b;
	if (a.x != 1 || a.y != 2 || b.x != 5 || c[1].x != 5 || c[1].y != 2)
		return 1;
	if (spoil(a) != 101 || a.x != 1 || make(3, 4).y != 4)
		return 2;
	if (f(2, 3) != 5 || (*g)(2, 3) != -1 || f == g || f != add || pick(1)(9, 1) != 8)
		return 3;
	if (ops[1].fn(7, 2) != 5 || (*ops[0].fn)(7, 2) != 9)
		return 4;
	return 0;
}
