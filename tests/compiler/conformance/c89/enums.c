/* Enumerations (C89 3.5.2.2): constants of type int, counting on from the last value. */
enum hue { chartreuse, burgundy, claret = 20, winedark };
enum hue col, *cp;
enum { small = -2, smaller = small - 1, zero = smaller + 3 };
int table[winedark];

int name(enum hue h)
{
	switch (h) {
	case chartreuse: return 1;
	case burgundy: return 2;
	case claret: return 3;
	case winedark: return 4;
	}
	return 0;
}

int main(void)
{
	col = claret;
	cp = &col;
	if (chartreuse != 0 || burgundy != 1 || claret != 20 || winedark != 21)
		return 1;
	if (*cp != claret || name(winedark) != 4 || name(burgundy) != 2)
		return 2;
	if (smaller != -3 || zero != 0 || sizeof(enum hue) != sizeof(int))
		return 3;
	if (sizeof table != 21 * sizeof(int))
		return 4;
	{
		enum hue { red = 5 };  /* a new enumeration of the block */
		if (red != 5 || claret != 20)
			return 5;
	}
	return 0;
}
