int i, x;
char c;
f()
{
	i = x || c;
	i = x ? c : i;
}
