#include <nothere.h>
#include nothere.h
int x;
