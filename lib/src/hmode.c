/* The mode of each DOS handle (H_BINARY, H_APPEND, H_EOF), set by open and creat. */
#include "libc.h"

char _hmode[HANDLES];
