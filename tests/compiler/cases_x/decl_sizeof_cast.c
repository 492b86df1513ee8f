/* sizeof of an expression writes no code for it (n is not stepped); a cast of a constant to
   a char type is a constant of that type; a cast between char types writes no code. */
int n;
char c;
void f(void)
{
	n = sizeof(n++) + sizeof c;
	c = (char)300;
	n = (unsigned char)c;
}
