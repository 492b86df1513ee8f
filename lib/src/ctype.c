/* The classes of the ASCII set. An argument is a character as an int: EOF and 128-255 belong
   to no class and are returned unchanged by the conversions. */
#include <ctype.h>

int isdigit(c) int c;
{
	return c >= '0' && c <= '9';
}

int isxdigit(c) int c;
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int isupper(c) int c;
{
	return c >= 'A' && c <= 'Z';
}

int islower(c) int c;
{
	return c >= 'a' && c <= 'z';
}

int isalpha(c) int c;
{
	return isupper(c) || islower(c);
}

int isalnum(c) int c;
{
	return isalpha(c) || isdigit(c);
}

/* Blank, tab, newline, vertical tab, form feed and carriage return. */
int isspace(c) int c;
{
	return c == ' ' || (c >= 9 && c <= 13);
}

/* Control characters: 0-31 and 127. */
int iscntrl(c) int c;
{
	return (c >= 0 && c < 32) || c == 127;
}

/* Printing characters: blank to tilde; the graphic ones leave out the blank. */
int isprint(c) int c;
{
	return c >= 32 && c < 127;
}

int isgraph(c) int c;
{
	return c > 32 && c < 127;
}

int ispunct(c) int c;
{
	return isgraph(c) && !isalnum(c);
}

int isascii(c) int c;
{
	return c >= 0 && c < 128;
}

int toascii(c) int c;
{
	return c & 127;
}

int toupper(c) int c;
{
	return islower(c) ? c - 32 : c;
}

int tolower(c) int c;
{
	return isupper(c) ? c + 32 : c;
}
