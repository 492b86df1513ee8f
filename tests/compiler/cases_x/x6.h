int in_x6;
#if DEEP > 6
#include "x7.h"
#endif
