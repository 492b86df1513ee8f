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
/* Variadic: each call passes its argument count in AX. */
register int printf();
register int sprintf();
register int fprintf();
#endif
