f()
{
	static int count;
	count = 1;
}
