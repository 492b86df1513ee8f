#include <conio.h>
#include <dos.h>

int getche()
{
	int c;
	c = getch();
	if (c)
		putch(c);
	return c;
}
