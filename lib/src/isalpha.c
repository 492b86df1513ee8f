/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

int isalpha(c) int c;
{
	return isupper(c) || islower(c);
}
