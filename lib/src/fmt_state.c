/* Where the formatter writes: the stream, or when it is NULL the string; and what it counted. */
#include "libc.h"

char *_fmt_file;
char *_fmt_dest;
int _fmt_count;
