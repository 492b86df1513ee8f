int x;
main()
{
	x = 1;
}
