/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

/* Control characters: 0-31 and 127. */
int iscntrl(c) int c;
{
	return (c >= 0 && c < 32) || c == 127;
}
