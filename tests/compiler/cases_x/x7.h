int in_x7;
#if DEEP > 7
#include "x8.h"
#endif
