int f(int a, char *b) { return a; }
int g(a, b) int a; char *b; { return a; }
int h();
int h() { }
k()
{
	static int count = 1;
	static char buf[10];
	int x = 1;
	int unused;
	count = x;
	int late;
}
