/* Initialisers of static data: arrays of structures member by member with braces elided,
   strings in character arrays, addresses of objects with their offsets, a union's first
   member, and zeros for every byte the initialiser leaves. */
struct rec { char name[3]; int n; } recs[] = { { "ab", 1 }, "c", 2, { { 'd' } } };
int *pn = &recs[1].n;
char *msg = "ok";
char *list[] = { "x", 0 };
int grid[2][2] = { 1, 2, 3 };
union u { char c; int i; } un = { 'z' };
static int hidden = 5;
