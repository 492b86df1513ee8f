int level1;
#include n2.h
