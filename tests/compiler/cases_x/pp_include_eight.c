#define DEEP 8
#include "x1.h"
int last;
