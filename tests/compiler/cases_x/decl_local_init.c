/* Initialised locals of aggregate types: each gets its bytes from an image in the data, zeros
   for what the initialiser leaves, copied into its place when its declaration is reached. */
struct pt { int x; char c; };
void g(void)
{
	int v[3] = { 1, 2 };
	struct pt p = { 7, 'a' };
	char s[] = "hi";
}
