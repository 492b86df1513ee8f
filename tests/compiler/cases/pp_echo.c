#define Z
int x;
#ifndef Z
int y;
#endif
// end
