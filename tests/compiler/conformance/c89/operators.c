/* Expressions (C89 3.3): precedence and grouping, && || ! giving 0 or 1, the conditional, and
   additive operators on pointers counting elements (3.3.6). */
struct rec { int a; long b; char c; };

int main(void)
{
	int a = 0, b = 5, c = 1, x[5], *p = x, *q = &x[4];
	struct rec r[3], *rp = r;
	long la[4], *lp = la;
	if ((a && b || c) != 1 || (a || b && c) != 1 || (5 && 7) != 1 || (0 || 7) != 1 || !b != 0)
		return 1;
	if ((a && b ? 3 : 4) != 4 || (b || a ? 3 : 4) != 3 || (a ? 1 : b ? 2 : 3) != 2)
		return 2;
	if ((b & 4 == 4) != 1 || (1 + 2 * 3 << 1) != 14 || (b - 3 - 1) != 1 || (b > 1 == 1) != 1)
		return 3;
	if (q - p != 4 || p + 4 != q || q - 4 != p || *(p + 1 + 1) != x[2] || &x[3] - p != 3)
		return 4;
	if ((char *)(rp + 1) - (char *)rp != sizeof(struct rec) || &r[2] - rp != 2 || (rp += 2) != &r[2])
		return 5;
	rp--;
	lp++;
	if (rp != &r[1] || (char *)lp - (char *)la != 4 || lp - la != 1 || ++lp != &la[2])
		return 6;
	return 0;
}
