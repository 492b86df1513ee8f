/* The scan code that getch gives at its next call, after a key without a character; -1: none. */
#include "libc.h"

int _key_scan = -1;
