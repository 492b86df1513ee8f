#ifdef DEEP
#include n6.h
#endif
int level5;
int level5;
