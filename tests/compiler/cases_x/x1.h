int in_x1;
#if DEEP > 1
#include "x2.h"
#endif
