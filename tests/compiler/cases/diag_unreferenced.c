f()
{
	int u;
}
