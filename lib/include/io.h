/* DOS handles: 0 standard input, 1 output, 2 error. Each returns -1 on failure, with the DOS
   error code in errno. In text mode read drops CR and ends at Ctrl+Z, write turns a newline
   into CR LF. */
#ifndef _IO_H
#define _IO_H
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
