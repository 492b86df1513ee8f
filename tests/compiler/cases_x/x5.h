int in_x5;
#if DEEP > 5
#include "x6.h"
#endif
