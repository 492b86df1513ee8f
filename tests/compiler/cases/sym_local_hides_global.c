int v;
f()
{
	int v;
	v = 1;
}
