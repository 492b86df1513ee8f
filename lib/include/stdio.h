/* Standard input and output over DOS handles. */
#ifndef _STDIO_H
#define _STDIO_H
#define EOF (-1)
#define NULL 0
/* A stream is a place in the library's stream table; only its address matters. */
#define FILE char
extern char _ftab[];
#define stdin (_ftab+0)
#define stdout (_ftab+1)
#define stderr (_ftab+2)
#define getc fgetc
#define putc fputc
/* Origins of fseek and lseek. Offsets are unsigned int: from the start they reach 65535; a
   program goes further with steps from SEEK_CUR, which take a signed offset. */
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define BUFSIZ 512
int putchar();
int getchar();
int puts();
char *gets();
char *fopen();
int fclose();
int fgetc();
int fputc();
char *fgets();
int fputs();
int ungetc();
unsigned fread();
unsigned fwrite();
int fseek();
unsigned ftell();
void rewind();
int feof();
int ferror();
void clearerr();
int fflush();
int remove();
int rename();
void perror();
char *strerror();
/* Variadic: each call passes its argument count in AX. */
register int printf();
register int sprintf();
register int fprintf();
register int scanf();
register int sscanf();
register int fscanf();
#endif
