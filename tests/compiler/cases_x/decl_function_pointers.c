/* Function pointers: a function's name is its address, also in static data; a pointer that is
   no named variable is called through the value it holds, a named one through memory. */
int twice(int x);
int (*fp)(int) = twice;
struct e { int (*fn)(int); } tab[1] = { { twice } };
int g(void)
{
	fp = twice;
	return tab[0].fn(fp(1));
}
