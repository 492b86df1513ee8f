f()
{
	int v;
	goto v;
}
int s = sizeof(struct nope);
