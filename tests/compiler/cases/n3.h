int level3;
#include n4.h
