char h;
int g;
f()
{
	extern int h;
	extern int g;
	g = 1;
}
