#define DEEP 9
#include "x1.h"
