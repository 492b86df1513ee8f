#define N 10
#define A 1
#define A 2
#define X (a
int a[N];
int v[2] = {A, sizeof X)};
