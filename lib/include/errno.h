/* errno holds the DOS error code of the last library call that failed. */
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
#endif
