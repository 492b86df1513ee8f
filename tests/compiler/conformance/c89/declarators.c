/* Declarators (C89 3.5.4 and its examples): pointers, arrays and functions in any nesting,
   qualifiers, prototypes and old-style definitions, and declarations at the start of blocks. */
int i, *ip, *api[3], (*pa)[3], matrix[2][3];
const int ci = 10;
const int *pci = &ci;
int *const cpi = &i;
volatile int vi;
int (*fpfi(int (*)(int), int))(int, ...);
int apply(int (*f)(int), int v);
int old(a, b, c)
	int a;
	char *b;
{
	return a + *b + c;
}
int triple(int v) { return 3 * v; }
int apply(int (*f)(int), int v) { return (*f)(v); }

int main(void)
{
	signed char sc = -1;
	unsigned short us = 65535;
	short int s = -2;
	register int r = 4;
	auto int au = 5;
	i = 7;
	ip = &i;
	api[1] = ip;
	pa = matrix;
	matrix[1][2] = 8;
	if (*api[1] != 7 || *cpi != 7 || *pci != 10 || ci != 10)
		return 1;
	if (pa[1][2] != 8 || (*pa)[0] != 0)
		return 2;
	if (sc != -1 || us != (unsigned)65535 || s != -2 || r + au != 9)
		return 3;
	if (old(1, "a", 2) != 'a' + 3 || apply(&triple, 5) != 15)
		return 4;
	vi = 3;
	{
		int inner = vi * 2;
		{
			char deeper[2];
			deeper[0] = (char)inner;
			if (deeper[0] != 6)
				return 5;
		}
	}
	return 0;
}
