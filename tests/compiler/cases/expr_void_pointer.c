void *p;
int x;
f()
{
	x = !p;
	p = p + 1;
	p++;
	x = p == 0;
}
