int a[4], i;
int *fp;
int f();
g()
{
	a[i] += f();
	a[i] -= f();
	a[i] = f();
	(*fp)(1, 2, 3);
}
