int a[4], i, j, k;
int f();
g()
{
	a[i] += (j + k) * (j * k - f());
}
