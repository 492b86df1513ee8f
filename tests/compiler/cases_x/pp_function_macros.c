/* Calls of function-like macros; the values show what each call stands for. */
#define SQ(x) ((x) * (x))
#define DIFF(a, b) ((a) - (b))
#define ID(x) x
#define N 4
#define APPLY(f, v) f(v)
#define FIRST(a, b) a
#define NONE() 7
#define G ID
int v[] = {
	SQ(N + 1),
	DIFF(SQ(3), N + 1),
	APPLY(SQ, 3),
	FIRST(ID((10)), 3),
	ID(ID(ID(6))),
	NONE(),
	DIFF(10,
	     /* an argument on the next line */ 2),
	G(9) + G
	(1),
	SQ(DIFF(1, 2))
};
int ID;
