/* long in DX:AX: loads and stores of both words, the inline operations, the run-time routines,
   a comparison as 0 or 1, conversions from int and unsigned, a long argument and result. */
long a, b;
unsigned long u;
int i;
unsigned w;
long twice(long v) { return v + v; }
int main(void)
{
	a = b * 3 - i;
	u = u / w >> 2;
	a = b >> i;
	i = a < b;
	b = twice(w);
	return a != 0;
}
