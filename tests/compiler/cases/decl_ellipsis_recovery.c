int printf(char *fmt, ...);
int putchar(int ch);
main()
{
	putchar(65);
}
