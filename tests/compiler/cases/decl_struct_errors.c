struct pt { int x; int y; } a;
struct pt { int z; } b;
struct q { char x; } c;
struct r { int y; int x; } d;
union u { int x; char k; } e;
