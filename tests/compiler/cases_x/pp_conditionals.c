/* Conditionals nest to any depth; #elif takes the first true group; in a skipped group only
   the conditionals count, and none inside a comment. */
#define LEVEL 2
#if LEVEL > 1
int a;
# if LEVEL > 2
int no1;
# elif defined LEVEL && LEVEL == 2
int b;
#  ifndef UNDEFINED
#   ifdef LEVEL
int c;
#   endif
#  endif
# else
int no2;
# endif
#else
int no3;
# if 1
int no4;
# endif
#endif
#if 0
/* a comment in skipped text
#else
*/
#error not reached
#elif 0
int no5;
#else
int d;
#endif
#ifdef __STDC__
int e;
#endif
