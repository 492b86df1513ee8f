int in_x9;
#if DEEP > 9
#include "x10.h"
#endif
