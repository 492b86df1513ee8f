/* The sizes of the 16-bit types. */
#ifndef _LIMITS_H
#define _LIMITS_H
#define CHAR_BIT 8
#define SCHAR_MIN (-128)
#define SCHAR_MAX 127
#define UCHAR_MAX 255
#define CHAR_MIN (-128)
#define CHAR_MAX 127
#define INT_MIN (-32767-1)
#define INT_MAX 32767
#define UINT_MAX 65535
#endif
/* The extended language (veltacc -x) has short, the same as int, and 32-bit long. */
#ifdef __VELTA_X__
#define SHRT_MIN (-32767-1)
#define SHRT_MAX 32767
#define USHRT_MAX 65535
#define MB_LEN_MAX 1
#define LONG_MIN (-2147483647L-1)
#define LONG_MAX 2147483647L
#define ULONG_MAX 4294967295UL
#endif
