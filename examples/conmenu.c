/* A menu on the text screen: a key chooses at once, without Enter (getch from conio.h). The
   console functions write through the BIOS and do not turn "\n" into CR LF, so the lines end
   with "\r\n". Q, ESC or the end of the input leave. */
#include <conio.h>
#include <ctype.h>
#include <stdlib.h>

int choices;
char number[8];

show_menu()
{
	cputs("\r\n== Menu ==\r\n");
	cputs("1  Say hello\r\n");
	cputs("2  Count to five\r\n");
	cputs("3  Show the code of a key\r\n");
	cputs("Q  Quit\r\n");
	cputs("Choice: ");
}

main()
{
	int key, i;
	for (;;) {
		show_menu();
		key = getch();
		if (key == 0) {
			getch();  /* the scan code of a function or cursor key */
			cputs("(not a choice)\r\n");
			continue;
		}
		if (key == 27 || key == 26)
			break;
		putch(key);
		cputs("\r\n");
		key = toupper(key);
		if (key == 'Q')
			break;
		if (key == '1') {
			cputs("Hello!\r\n");
		} else if (key == '2') {
			for (i = 1; i <= 5; i++) {
				putch('0' + i);
				putch(' ');
			}
			cputs("\r\n");
		} else if (key == '3') {
			cputs("Press a key: ");
			cputs(itoa(getch(), number, 10));
			cputs("\r\n");
		} else {
			cputs("No such choice\r\n");
		}
		choices++;
	}
	cputs("Bye after ");
	cputs(itoa(choices, number, 10));
	cputs(" choices\r\n");
	return 0;
}
