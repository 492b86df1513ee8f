extern int v;
int v;
extern int a[];
int a[10];
int b[5];
extern int b[6];
extern int unused;
extern char c;
extern int e;
int f();
f() { e = c; }
int g();
char g();
