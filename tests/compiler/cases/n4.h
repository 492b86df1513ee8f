int level4;
#include n5.h
