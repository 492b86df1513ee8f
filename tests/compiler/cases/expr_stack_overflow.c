int x;
f()
{
	x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = x = 1;
}
