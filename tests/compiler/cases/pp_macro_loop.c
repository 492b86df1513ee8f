#define A B
#define B A
int v;
int w = A;
