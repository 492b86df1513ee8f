#define DEEP
#include n1.h
