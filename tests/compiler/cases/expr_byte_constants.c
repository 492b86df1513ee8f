char c;
unsigned char uc;
int x;
f()
{
	x = c == 258;
	x = c + 1;
	x = uc & 255;
	x = uc + -1;
	c = 300;
	x = (int)uc;
	x = -7 / 2;
	x = -1 < 0;
	x = 1000 - c;
	x = 300 + c;
}
