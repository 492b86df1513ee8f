/* Numbers, memory, the environment and the end of the program. */
#ifndef _STDLIB_H
#define _STDLIB_H
#define NULL 0
#define RAND_MAX 32767
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
int atoi();
int abs();
void exit();
void abort();
char *malloc();
char *calloc();
char *realloc();
void free();
int rand();
void srand();
char *itoa();
char *utoa();
char *getenv();
/* Called as the first statement of a function declared register, gives the number of
   arguments of the call; the first argument lies 2n - 2 bytes above the last parameter. */
int _nargs();
#endif
