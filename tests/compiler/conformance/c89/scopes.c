/* Scopes of identifiers and tags (C89 3.1.2.1, 3.5.2.3 and its examples). */
int v = 1;
struct tag { int a; };

/* Mutually referential structures: the inner declaration "struct s2;" makes a new type in
   its block, so the s2 of s1p is the one defined right after. */
int mutual(void)
{
	struct s2;
	struct s1 { struct s2 *s2p; int n; };
	struct s2 { struct s1 *s1p; int n; };
	struct s1 one;
	struct s2 two;
	one.s2p = &two;
	two.s1p = &one;
	one.n = 1;
	two.n = 2;
	return one.s2p->s1p->n * 10 + one.s2p->n;
}

int main(void)
{
	int total = 0;
	if (v != 1)
		return 1;
	{
		int v = 2;
		{
			int v = 3;
			total += v;
		}
		total += v;
	}
	total += v;
	if (total != 6)
		return 2;
	{
		/* A tag of block scope hides the outer one and has members of its own. */
		struct tag { char c; int b; } inner;
		inner.b = 4;
		if (sizeof inner != 3 || inner.b != 4)
			return 3;
	}
	{
		struct tag outer;
		outer.a = 5;
		if (sizeof outer != 2 || outer.a != 5)
			return 4;
	}
	if (mutual() != 12)
		return 5;
	{
		/* An enumeration constant and a variable of block scope hide a global. */
		enum { v = 7 };
		if (v != 7)
			return 6;
	}
	{
		/* The scope of an identifier starts at the end of its declarator. */
		int size = sizeof size;
		if (size != sizeof(int))
			return 7;
	}
	return 0;
}
