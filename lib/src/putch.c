#include <conio.h>
#include <dos.h>

int putch(c) int c;
{
	int86(0x10, 0x0E00 | (c & 255), 0, 0, 0);
	return c & 255;
}
