/* Prototypes and old-style definitions: a function whose prototype ends in ... gets its
   argument count in AX; a char parameter of an old-style definition is a char. */
int sum(int n, ...);
int g(void)
{
	return sum(2, 3, 4);
}
int h(c)
	char c;
{
	return c;
}
