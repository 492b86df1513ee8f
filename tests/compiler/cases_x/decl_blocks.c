/* Blocks: each declares its own names, hiding those outside; locals lie from BP down, a
   block's space is used again by the next one, and the prologue makes room for the deepest. */
int f(int a)
{
	int x = a;
	{
		int x = 2;
		char c;
		c = x;
	}
	{
		int y;
		y = x;
	}
	return x;
}
