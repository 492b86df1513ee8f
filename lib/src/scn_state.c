/* Where the reader of scanf and its kin reads: the stream, or when it is NULL the string. */
#include "libc.h"

char *_scn_file;
unsigned char *_scn_src;
