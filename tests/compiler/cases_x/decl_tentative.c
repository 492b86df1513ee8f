/* Tentative definitions: a name defined again, or declared extern and then defined, is one
   object; one without an initialiser gets its storage at the end, an array of unknown size
   one element. */
int a;
int a;
extern int b;
int b = 4;
int c[];
extern int d[];
int d[3];
static int e;
static int e;
