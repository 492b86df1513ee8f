/* The console through the BIOS: keys without echo or line editing, characters straight to the
   screen (no newline translation: write "\r\n"). */
#ifndef _CONIO_H
#define _CONIO_H
#endif
#ifndef __VELTA_X__
int getch();
int getche();
int kbhit();
int putch();
int cputs();
#endif
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
int getch(void);
int getche(void);
int kbhit(void);
int putch(int);
int cputs(const char *);
#endif
