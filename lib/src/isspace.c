/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

/* Blank, tab, newline, vertical tab, form feed and carriage return. */
int isspace(c) int c;
{
	return c == ' ' || (c >= 9 && c <= 13);
}
