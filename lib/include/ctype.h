/* Character classes of the ASCII set; characters above 127 belong to none. */
#ifndef _CTYPE_H
#define _CTYPE_H
int isdigit();
int isalpha();
int isalnum();
int isspace();
int isupper();
int islower();
int toupper();
int tolower();
#endif
