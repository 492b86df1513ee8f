int a;
int a;
int a;
int a;
int a;
int a;
int a;
int a;
int a;
int a;
f() { int u; }
