int puts();
main()
{
	puts("hi");
	prinft("%d", 1);
	prinft("%d", 2);
	helper();
}
helper()
{
}
