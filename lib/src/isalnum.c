/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

int isalnum(c) int c;
{
	return isalpha(c) || isdigit(c);
}
