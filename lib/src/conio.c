/* The console through the BIOS keyboard (INT 16h) and teletype (INT 10h) services. A key with
   no character (a function or cursor key) comes from getch as 0, then its scan code. */
#include <conio.h>
#include <dos.h>

int _key_scan = -1;

int getch()
{
	int key;
	if (_key_scan >= 0) {
		key = _key_scan;
		_key_scan = -1;
		return key;
	}
	key = int86(0x16, 0, 0, 0, 0);
	if ((key & 255) == 0) {
		_key_scan = (key >> 8) & 255;
		return 0;
	}
	return key & 255;
}

int getche()
{
	int c;
	c = getch();
	if (c)
		putch(c);
	return c;
}

/* Whether a key is waiting: INT 16h function 1 clears the zero flag then. */
int kbhit()
{
	if (_key_scan >= 0)
		return 1;
	int86(0x16, 0x0100, 0, 0, 0);
	return (_flags & 0x40) == 0;
}

int putch(c) int c;
{
	int86(0x10, 0x0E00 | (c & 255), 0, 0, 0);
	return c & 255;
}

int cputs(s) char *s;
{
	while (*s)
		putch(*s++);
	return 0;
}
