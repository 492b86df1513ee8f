/* The time of day. There is no long: time(t) gives the seconds since 1 January 1970 (local
   time) as two unsigned words, t[0] the low and t[1] the high one, when t is not NULL, and
   returns the low word. clock() counts the BIOS's 18.2 ticks a second since midnight, modulo
   65536: the difference of two calls measures up to an hour. */
#ifndef _TIME_H
#define _TIME_H
#define CLOCKS_PER_SEC 18
#define CLK_TCK 18
unsigned time();
unsigned clock();
#endif
