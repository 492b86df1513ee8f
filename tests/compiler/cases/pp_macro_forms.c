/*
#define N 3
*/
#define E
#define A B
#define B 5
#define MAX(a) 7
int t[N] E;
int v[2] = {A, MAX(a)};
