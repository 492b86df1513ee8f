/* Numbers, memory, the environment and the end of the program. */
#ifndef _STDLIB_H
#define _STDLIB_H
#define NULL 0
#define RAND_MAX 32767
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#endif
#ifndef __VELTA_X__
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
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
typedef unsigned size_t;
int atoi(const char *);
int abs(int);
void exit(int);
void abort(void);
void *malloc(size_t);
void *calloc(size_t, size_t);
void *realloc(void *, size_t);
void free(void *);
int rand(void);
void srand(unsigned);
char *itoa(int, char *, int);
char *utoa(unsigned, char *, int);
long atol(const char *);
long strtol(const char *, char **, int);
unsigned long strtoul(const char *, char **, int);
long labs(long);
char *ltoa(long, char *, int);
char *ultoa(unsigned long, char *, int);
char *getenv(const char *);
void qsort(void *, size_t, size_t, int (*)(const void *, const void *));
void *bsearch(const void *, const void *, size_t, size_t, int (*)(const void *, const void *));
int _nargs(void);
#endif
