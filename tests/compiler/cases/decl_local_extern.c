main()
{
	extern int ext;
	extern char unused;
	ext = 5;
}
