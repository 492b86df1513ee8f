int in_x2;
#if DEEP > 2
#include "x3.h"
#endif
