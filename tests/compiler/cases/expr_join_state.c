int a, b, c, x;
f()
{
	x = !a == (b + c);
	if (a ? ~b : c + 1) x = 1;
}
