/* Tentative definitions and linkage (C89 3.7.2 and its example), static objects with their
   initial values kept from call to call, and the same name in several blocks. */
int i1 = 1;
static int i2 = 2;
extern int i3 = 3;
int i4;
static int i5;
int i1;
static int i2;
int i4;
extern int i4;
static int i5;
int later;
int later = 7;
extern int open_array[];
int open_array[4];

int counter(void)
{
	static int n = 10;
	return n++;
}

int blocks(void)
{
	int total = 0;
	{
		static int k = 1;
		total += k++;
	}
	{
		static int k = 100;
		total += k++;
	}
	return total;
}

int main(void)
{
	if (i1 != 1 || i2 != 2 || i3 != 3 || i4 != 0 || i5 != 0 || later != 7)
		return 1;
	if (counter() != 10 || counter() != 11 || counter() != 12)
		return 2;
	if (blocks() != 101 || blocks() != 103)
		return 3;
	if (sizeof open_array != 4 * sizeof(int))
		return 4;
	return 0;
}
