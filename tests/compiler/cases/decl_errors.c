int a[2][];
int n;
int b[n];
int c["x"];
void v;
char s[2] = "hi";
;
f()
{
	int g();
}
