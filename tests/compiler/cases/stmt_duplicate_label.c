f()
{
	int x;
	l: x = 1;
	l: x = 2;
	switch (x) {
	default: x = 3;
	default: x = 4;
	}
}
