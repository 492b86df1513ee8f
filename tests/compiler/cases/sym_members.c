struct a { int x; } p;
struct b { int x; char y; } q;
struct c { char y; int x; } r;
