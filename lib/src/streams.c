/* The stream table: standard input, output and error are open from the start. */
#include <stdio.h>
#include "libc.h"

char _ftab[STREAMS] = {F_READ, F_WRITE, F_WRITE};
int _fhandle[STREAMS] = {0, 1, 2};
/* The character ungetc gave back, while F_PUSHED is set. */
char _fpush[STREAMS];
