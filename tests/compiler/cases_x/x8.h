int in_x8;
#if DEEP > 8
#include "x9.h"
#endif
