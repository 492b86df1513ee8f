int in_x4;
#if DEEP > 4
#include "x5.h"
#endif
