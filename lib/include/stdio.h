/* Standard input and output over DOS handles. */
#ifndef _STDIO_H
#define _STDIO_H
#define EOF (-1)
#define NULL 0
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
#endif
#ifndef __VELTA_X__
/* A stream is a place in the library's stream table; only its address matters. */
#define FILE char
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
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
typedef char FILE;
typedef unsigned size_t;
int putchar(int);
int getchar(void);
int puts(const char *);
char *gets(char *);
FILE *fopen(const char *, const char *);
int fclose(FILE *);
int fgetc(FILE *);
int fputc(int, FILE *);
char *fgets(char *, int, FILE *);
int fputs(const char *, FILE *);
int ungetc(int, FILE *);
size_t fread(void *, size_t, size_t, FILE *);
size_t fwrite(const void *, size_t, size_t, FILE *);
int fseek(FILE *, unsigned, int);
unsigned ftell(FILE *);
void rewind(FILE *);
int feof(FILE *);
int ferror(FILE *);
void clearerr(FILE *);
int fflush(FILE *);
int remove(const char *);
int rename(const char *, const char *);
void perror(const char *);
char *strerror(int);
int printf(const char *, ...);
int sprintf(char *, const char *, ...);
int fprintf(FILE *, const char *, ...);
int scanf(const char *, ...);
int sscanf(const char *, const char *, ...);
int fscanf(FILE *, const char *, ...);
#endif
