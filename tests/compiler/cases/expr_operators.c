int a, b, c, x;
unsigned u;
g() {}
f()
{
	x = 2 + 3 * 4;
	x = 7 / 2;
	x = -1 / 2;
	x = 1 << 16;
	x = a - b - c;
	a = b = c;
	x = 5 < a;
	x = 5 < u;
	x = a && b || c;
	x = 5 && 7;
	x = 0 && g();
	x = !x ? g() : 0;
}
