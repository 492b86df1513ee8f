/* Type definitions (C89 3.5.6 and its examples), the floating types written as int. The
   program returns 0 when every check holds, else the number of the first that fails. */
typedef int MILES, KLICKSP();
typedef struct { int re, im; } complex;
MILES distance;
extern KLICKSP *metricp;
complex x;
complex z, *zp;

/* t1 and the type of struct s1 are the same; tp1 points to it. */
typedef struct s1 { int x; } t1, *tp1;
typedef struct s2 { int x; } t2, *tp2;

/* Three declarations of one function: each must agree with the others. */
typedef void fv(int), (*pfv)(int);
void (*signal(int, void (*)(int)))(int);
fv *signal(int, fv *);
pfv signal(int, pfv);

typedef signed int t;
typedef int plain;

/* f: a function with one parameter, a pointer to a function taking and returning t. */
t f(t (t));
t twice(t v) { return 2 * v; }
t f(t (*g)(t)) { return (*g)(21); }

int inner(void)
{
	/* An inner declaration of t hides the typedef; plain stays a type. */
	int t = 5;
	plain p = t + 1;
	return p;
}

int main(void)
{
	t1 a;
	struct s1 *b = &a;
	tp1 c = b;
	tp2 d;
	t2 e;
	MILES m = 3;
	a.x = 7;
	d = &e;
	d->x = 8;
	zp = &z;
	zp->re = 1;
	zp->im = 2;
	distance = m * 2;
	if (c->x != 7)
		return 1;
	if (e.x != 8)
		return 2;
	if (z.re + z.im != 3 || sizeof(complex) != 2 * sizeof(int))
		return 3;
	if (distance != 6)
		return 4;
	if (f(&twice) != 42)
		return 5;
	if (inner() != 6)
		return 6;
	if (sizeof(pfv) != sizeof(char *) || sizeof(tp1) != sizeof(char *))
		return 7;
	{
		/* A typedef of block scope, hiding one outside. */
		typedef char t1;
		t1 small = 'a';
		if (sizeof(t1) != 1 || small != 'a')
			return 8;
	}
	if (sizeof(t1) != sizeof(int))
		return 9;
	return 0;
}
