int a[3], x;
int *p;
void *vp;
f()
{
	x = &a;
	3 = 4;
	3 = x;
	f() = 1;
	x = *x;
	x = -p;
	x = p * 2;
	x = vp + 1;
	x = 1 / 0;
}
