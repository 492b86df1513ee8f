/* Strings and memory blocks. Characters compare as unsigned bytes. */
#ifndef _STRING_H
#define _STRING_H
#define NULL 0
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
