int m[3][4];
f(a) int a; { int y; y = a; }
