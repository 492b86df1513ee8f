/* With -w a declaration after a statement, an error here, is noted as standard C. */
int f()
{
	int a;
	a = 1;
	int b;
	b = a;
	return b;
}
