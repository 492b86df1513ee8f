char c;
unsigned char uc;
int i;
unsigned u;
char *s;
f()
{
	i = i + c;
	i = i - c;
	i = i ^ c;
	i += c;
	i = i + s[2];
	i = !c + 5;
	i = i + uc;
	i = i - uc;
	i = i & uc;
	i = i | uc;
	u = c;
	i = c < u;
	i = c / u;
	i = (unsigned char)(c << 5);
	i = ~(uc << 2);
	i = i - c * c;
	c >>= u;
	i = -uc;
	i = ~c;
	i = -c;
}
