/* The time of day. There is no long: time(t) gives the seconds since 1 January 1970 (local
   time) as two unsigned words, t[0] the low and t[1] the high one, when t is not NULL, and
   returns the low word. clock() counts the BIOS's 18.2 ticks a second since midnight, modulo
   65536: the difference of two calls measures up to an hour. */
#ifndef _TIME_H
#define _TIME_H
#define CLOCKS_PER_SEC 18
#define CLK_TCK 18
#endif
#ifndef __VELTA_X__
unsigned time();
unsigned clock();
#endif
/* The extended language (veltacc -x, __VELTA_X__): types and prototypes (no time_t until
   there is long). This part and the language's are each one conditional, and the language's
   conditionals do not nest. */
#ifdef __VELTA_X__
typedef unsigned clock_t;
unsigned time(unsigned *);
clock_t clock(void);
#endif
