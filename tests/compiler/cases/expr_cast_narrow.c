int x, y;
char c;
f()
{
	y = (char)x;
	y = (unsigned char)x;
	c = (char)x;
}
