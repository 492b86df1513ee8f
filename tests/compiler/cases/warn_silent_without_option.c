#define SQUARE(x) x*x
#define SUM a + b
long big;
int *ip, a, b, c, x;
main()
{
	x = a && b || c;
	ip = ip + 1;
	switch (x)
	case 1:
		x = 2;
	prinft("%d", x);
}
