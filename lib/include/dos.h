/* DOS and BIOS services from C. int86(n, ax, bx, cx, dx) runs INT n with those registers (and
   SI = _insi, DI = _indi, ES = DS) and returns AX; intdos(ax, bx, cx, dx) is INT 21h. After the
   call _carry is 1 when the carry flag was set, _flags holds all the flags and _outbx, _outcx
   and _outdx the other registers. peek and peekb read a word and a byte at segment:offset,
   poke and pokeb write them; _ds() is the program's own segment, where its PSP lies. There is
   no port input or output. */
#ifndef _DOS_H
#define _DOS_H
#endif
#ifndef __VELTA_X__
int int86();
int intdos();
extern int _carry;
extern unsigned _flags;
extern unsigned _outbx;
extern unsigned _outcx;
extern unsigned _outdx;
extern unsigned _insi;
extern unsigned _indi;
unsigned peek();
int peekb();
void poke();
void pokeb();
unsigned _ds();
#endif
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes. This part and the
   language's are each one conditional, and the language's conditionals do not nest. */
#ifdef __VELTA_X__
int int86(int, int, int, int, int);
int intdos(int, int, int, int);
extern int _carry;
extern unsigned _flags;
extern unsigned _outbx;
extern unsigned _outcx;
extern unsigned _outdx;
extern unsigned _insi;
extern unsigned _indi;
unsigned peek(unsigned, unsigned);
int peekb(unsigned, unsigned);
void poke(unsigned, unsigned, unsigned);
void pokeb(unsigned, unsigned, int);
unsigned _ds(void);
#endif
