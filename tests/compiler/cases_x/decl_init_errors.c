/* Initialisers that do not fit their objects. */
int y;
char c = "abc";
int a[2] = 5;
char s[2] = "abc";
int x = y;
struct t { int m; } v = 3;
void f(void)
{
	int local;
	static int *p = &local;
	int b[2] = local;
}
