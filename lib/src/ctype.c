#include <ctype.h>

int isdigit(c) int c;
{
	return c >= '0' && c <= '9';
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

int toupper(c) int c;
{
	return islower(c) ? c - 32 : c;
}

int tolower(c) int c;
{
	return isupper(c) ? c + 32 : c;
}
