#ifdef X
int no1;
#else
int yes1;
#endif
#define X
#ifdef X
int yes2;
#else
int no2;
#endif
#ifndef X
int no3;
#endif
#ifndef Y
int yes3;
#endif
int last;
int last;
