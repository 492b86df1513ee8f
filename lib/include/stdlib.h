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
#endif
