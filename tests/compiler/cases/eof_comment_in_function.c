int x;
char *s;
f()
{
	static int n;
	s = "ab";
	/* the file ends in here
