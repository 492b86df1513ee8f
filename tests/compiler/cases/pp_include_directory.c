#include .
int x;
