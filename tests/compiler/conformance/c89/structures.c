/* Structure and union specifiers (C89 3.5.2.1): each has its own members, laid out in
   order; a union's members all start at its beginning. */
struct a { char c; int n; };
struct b { int n; char c; };
struct tnode {
	int count;
	struct tnode *left, *right;
};
union word { int w; char b[2]; };
struct outer { int tag; struct inner { int x, y; } in; union word u; } o;

int sum(struct tnode *t)
{
	return t ? t->count + sum(t->left) + sum(t->right) : 0;
}

int main(void)
{
	struct a one;
	struct b two;
	struct tnode s, l, r, *sp = &s;
	struct inner i;
	one.n = 1;
	one.c = 'a';
	two.n = 2;
	two.c = 'b';
	if ((char *)&one.n - (char *)&one != 1 || (char *)&two.c - (char *)&two != 2)
		return 1;
	if (one.n + two.n != 3 || one.c != 'a' || two.c != 'b')
		return 2;
	s.count = 1; s.left = &l; s.right = &r;
	l.count = 2; l.left = l.right = 0;
	r.count = 3; r.left = r.right = 0;
	if (sum(sp) != 6 || sp->left->count != 2 || (*sp).right->count != 3)
		return 3;
	o.in.y = 5;
	o.u.w = 0x0102;
	i.x = o.in.y;
	if (i.x != 5 || o.u.b[0] != 2 || sizeof o != 8 || sizeof(union word) != 2)
		return 4;
	return 0;
}
