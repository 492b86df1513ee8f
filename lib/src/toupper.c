/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

int toupper(c) int c;
{
	return islower(c) ? c - 32 : c;
}
