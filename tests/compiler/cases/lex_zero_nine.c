int x;
f()
{
	x = 09;
}
