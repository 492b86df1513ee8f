unsigned char uc, ud;
char c;
int i;
unsigned u;
main()
{
	i = (uc - i) < 0;
	i = (uc - i) / 2;
	i = uc < i;
	i = i / uc;
	i = uc < -1;
	i = uc < c;
	i = uc < 5;
	i = uc < ud;
	i = uc / 2;
	i = uc < u;
	i = (int)uc < i;
	i = -uc < 0;
	i %= uc;
	i = uc == i;
	i = (uc - i) * 2 > i;
}
