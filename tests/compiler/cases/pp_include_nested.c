#include n1.h
int x;
int x;
