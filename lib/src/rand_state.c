/* The state of rand's generator, next = next * 1103515245 + 12345 on 32 bits, as two words. */
#include "libc.h"

unsigned _rand_low = 1;
unsigned _rand_high;
