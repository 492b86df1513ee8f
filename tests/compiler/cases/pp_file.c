int x;
#file other.c
int x;
