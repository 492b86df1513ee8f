/* With -w an initialised local, an error here, is noted as standard C once. */
main()
{
	int i = 0;
	int j = 1;
	return i + j;
}
