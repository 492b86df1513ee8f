/* Structures as values: an assignment copies the bytes, an argument is passed as an address
   that the function copies into its own local first, a result is the address of the function's
   copy, which the caller copies from. */
struct pt { int x, y; char tag; } a, b;
struct pt moved(struct pt p)
{
	p.x = p.x + 1;
	return p;
}
int main(void)
{
	a = b;
	b = moved(a);
	return moved(b).y;
}
