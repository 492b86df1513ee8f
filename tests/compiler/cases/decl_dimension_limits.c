int zero[0];
char neg[-1];
int t[2][-3];
int big[40000];
char buf[40000];
int wide[2][20000];
int ok[32767];
char open[];
struct s { char a[40000]; char b[30000]; } x;
f(a) int a[-3]; { return a[0]; }
int sh[1 << 15];
int cast[(unsigned)-2];
char fits[65535];
