int in_x3;
#if DEEP > 3
#include "x4.h"
#endif
