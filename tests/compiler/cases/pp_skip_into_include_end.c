#include skip_open.h
int after;
