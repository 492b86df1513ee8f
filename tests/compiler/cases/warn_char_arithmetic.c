char c, d, s[4];
unsigned char uc;
int i;
main()
{
	i = c + d;
	i = c + 100;
	c = c + 100;
	c = d - 1;
	s[1] = c + d;
	i = c - uc;
	i = (char)(c + d);
	i = c + 300;
	i = (int)c + d;
	f(c + 1);
	if ((c + d) < i)
		i = 1;
	i = c * d;
	i = (c + d) & 127;
	i = (c + d) | d;
	i = c++;
	i = i - (c + d);
	i = s[2] + s[3];
}
f(x)
int x;
{
	return x;
}
