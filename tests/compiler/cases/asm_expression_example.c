int x, a, b;
main()
{
	x = a + b * 2;
	if (a < 10)
		x = 1;
}
