int x;
struct p { int a; @ } v;
f()
{
	x = 1;
	@ x = 2;
	if (x) { x = 3; $}
#}
int y;
