int x @;
int z ;
f()
{
	int y;
	y = 1 @;
	return y $;
}
