/* DOS handles: 0 standard input, 1 output, 2 error. Each returns -1 on failure, with the DOS
   error code in errno. In text mode read drops CR and ends at Ctrl+Z, write turns a newline
   into CR LF. */
#ifndef _IO_H
#define _IO_H
#endif
#ifndef __VELTA_X__
register int open();
int creat();
int close();
int read();
int write();
unsigned lseek();
int unlink();
int isatty();
int access();
#endif
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
int open(const char *, int, ...);
int creat(const char *, int);
int close(int);
int read(int, void *, unsigned);
int write(int, const void *, unsigned);
unsigned lseek(int, int, int);
int unlink(const char *);
int isatty(int);
int access(const char *, int);
#endif
