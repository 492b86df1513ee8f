/* Strings and memory blocks. Characters compare as unsigned bytes. */
#ifndef _STRING_H
#define _STRING_H
#define NULL 0
#endif
#ifndef __VELTA_X__
int strlen();
char *strcpy();
char *strncpy();
char *strcat();
char *strncat();
int strcmp();
int strncmp();
int stricmp();
int strnicmp();
char *strchr();
char *strrchr();
char *strstr();
char *strpbrk();
int strspn();
int strcspn();
char *strtok();
char *strdup();
char *strupr();
char *strlwr();
char *strrev();
char *memcpy();
char *memmove();
char *memset();
char *memchr();
int memcmp();
#endif
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
typedef unsigned size_t;
size_t strlen(const char *);
char *strcpy(char *, const char *);
char *strncpy(char *, const char *, size_t);
char *strcat(char *, const char *);
char *strncat(char *, const char *, size_t);
int strcmp(const char *, const char *);
int strncmp(const char *, const char *, size_t);
int stricmp(const char *, const char *);
int strnicmp(const char *, const char *, size_t);
char *strchr(const char *, int);
char *strrchr(const char *, int);
char *strstr(const char *, const char *);
char *strpbrk(const char *, const char *);
size_t strspn(const char *, const char *);
size_t strcspn(const char *, const char *);
char *strtok(char *, const char *);
char *strdup(const char *);
char *strupr(char *);
char *strlwr(char *);
char *strrev(char *);
void *memcpy(void *, const void *, size_t);
void *memmove(void *, const void *, size_t);
void *memset(void *, int, size_t);
void *memchr(const void *, int, size_t);
int memcmp(const void *, const void *, size_t);
#endif
