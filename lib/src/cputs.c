#include <conio.h>
#include <dos.h>

int cputs(s) char *s;
{
	while (*s)
		putch(*s++);
	return 0;
}
