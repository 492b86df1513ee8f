int x, *p;
char c;
unsigned u;
f()
{
	x = (int)c;
	x = (unsigned)c;
	c = (char)x;
	x = -5 + ~0 + !0 + !7;
	u = (unsigned)1 / 2;
	x = sizeof(int) + sizeof(unsigned char) + sizeof(char **) + sizeof x + sizeof c;
	x = (int)(c + 1);
}
