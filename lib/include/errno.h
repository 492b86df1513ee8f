/* errno holds the DOS error code of the last library call that failed, or EDOM or ERANGE. */
#ifndef _ERRNO_H
#define _ERRNO_H
extern int errno;
#define EINVAL 1
#define ENOENT 2
#define ENOPATH 3
#define EMFILE 4
#define EACCES 5
#define EBADF 6
#define ENOMEM 8
#define EINVACC 12
#define EEXIST 80
/* Set by the library itself: an argument outside a function's domain, a result out of range. */
#define EDOM 33
#define ERANGE 34
#endif
