int level2;
#include n3.h
