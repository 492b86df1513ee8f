int i;
unsigned u;
char c;
unsigned char uc;
main()
{
	i = i >> 1;
	i = u >> 1;
	i = c >> 2;
	i = uc >> 2;
	i >>= 3;
	i = -8 >> 1;
	i = 8 >> 1;
	i = (unsigned)i >> 1;
	u >>= 2;
}
