/* C's conversions: chars promoted to int, an unsigned char beside an int signed, >> of a signed
   value with SAR, && and || as 0 or 1 and grouped as in C, + and - on pointers counting
   elements. */
struct pair { int x; long y; } pairs[3], *p;
char c, d;
unsigned char uc;
int i, *ip, *iq;
int main(void)
{
	i = c + d;
	i = uc < -1;
	i = i >> 2;
	i = c && d || uc;
	p = p + i;
	p++;
	i = iq - ip;
	return (int)(ip + 1);
}
