/* Errors of declarations in blocks: a name twice in one block, a name used after its block,
   an array without a size, a typedef name as a value, a call with too few arguments. Labels
   have their own names, so a label named like a local is no error (but, never jumped to, it
   is unreferenced, as is the int n that the char n hides). */
typedef int T;
int add(int a, int b);
int f(void)
{
	int n;
	char n;
	{
		int inner;
		inner = 1;
	}
	int open[];
	n = inner;
	n = T;
	n = add(1);
n:
	return n;
}
