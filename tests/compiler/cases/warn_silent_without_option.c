#define SQUARE(x) x*x
#define SUM a + b
long big;
int *ip, a, b, c, x;
char ch;
unsigned char uc;
struct s { int m; } sv, *sp;
char *text = "two
lines";
main()
{
	x = a && b || c;
	ip = ip + 1;
	switch (x)
	case 1:
		x = 2;
	prinft("%d", x);
	x = ch + ch;
	x = (uc - x) < 0;
	sp++;
	prinft(sv);
	x = x < 40000;
	x = x >> 1;
}
