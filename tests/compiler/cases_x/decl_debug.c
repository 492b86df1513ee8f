/* Debug information of the extended language: a structure's members from its type, and a
   local laid out from BP down. */
struct pt { int x; char c; } g;
int main(void)
{
	struct pt l;
	l.x = 1;
	return l.x;
}
