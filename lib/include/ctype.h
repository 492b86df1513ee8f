/* Character classes of the ASCII set; bytes 128-255 and EOF belong to none. */
#ifndef _CTYPE_H
#define _CTYPE_H
int isdigit();
int isxdigit();
int isalpha();
int isalnum();
int isspace();
int isupper();
int islower();
int ispunct();
int isprint();
int isgraph();
int iscntrl();
int isascii();
int toascii();
int toupper();
int tolower();
#endif
