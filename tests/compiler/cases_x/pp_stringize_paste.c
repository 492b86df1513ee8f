/* # makes a string of an argument as written, ## joins two tokens into one. */
#define str(s) #s
#define xstr(s) str(s)
#define cat(a, b) a ## b
#define xcat(a, b) cat(a, b)
#define N 12
#define var(n) value_ ## n
char plain[] = str(N + 1);
char replaced[] = xstr(N + 1);
char quoted[] = str("a\n" '\\');
int var(one), var(2);
int v[] = { cat(3, 4), xcat(N, 3), cat(0x, 1F), cat(, 5), cat(6, ) };
