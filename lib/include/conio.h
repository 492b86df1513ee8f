/* The console through the BIOS: keys without echo or line editing, characters straight to the
   screen (no newline translation: write "\r\n"). */
#ifndef _CONIO_H
#define _CONIO_H
int getch();
int getche();
int kbhit();
int putch();
int cputs();
#endif
