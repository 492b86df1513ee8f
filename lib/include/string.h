/* Strings and memory blocks. */
#ifndef _STRING_H
#define _STRING_H
#define NULL 0
int strlen();
char *strcpy();
char *strncpy();
char *strcat();
int strcmp();
int strncmp();
char *strchr();
char *strrchr();
char *strstr();
char *memcpy();
char *memmove();
char *memset();
int memcmp();
#endif
