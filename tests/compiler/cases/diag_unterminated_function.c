f()
{
	int y;
