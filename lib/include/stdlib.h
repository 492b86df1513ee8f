/* Numbers, memory and the end of the program. */
#ifndef _STDLIB_H
#define _STDLIB_H
#define NULL 0
int atoi();
int abs();
void exit();
char *malloc();
char *calloc();
void free();
/* Called as the first statement of a function declared register, gives the number of
   arguments of the call; the first argument lies 2n - 2 bytes above the last parameter. */
int _nargs();
#endif
