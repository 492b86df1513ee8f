/* Character classes of the ASCII set; bytes 128-255 and EOF belong to none. */
#ifndef _CTYPE_H
#define _CTYPE_H
#endif
#ifndef __VELTA_X__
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
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
int isdigit(int);
int isxdigit(int);
int isalpha(int);
int isalnum(int);
int isspace(int);
int isupper(int);
int islower(int);
int ispunct(int);
int isprint(int);
int isgraph(int);
int iscntrl(int);
int isascii(int);
int toascii(int);
int toupper(int);
int tolower(int);
#endif
