int a, b, c, d, x;
main()
{
	x = a && b || c;
	x = a || b && c;
	x = a && b ? c : d;
	x = a || b ? c : d;
	if (a && b == c || d)
		x = 1;
	x = a && (b || c);
	x = (a && b) || c;
	x = (a || b) && c;
	x = a && b && c;
	x = a || b || c;
	x = a ? b && c : d || a;
	x = a && f(b || c);
}
