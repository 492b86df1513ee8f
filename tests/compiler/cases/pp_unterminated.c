int x;
#ifdef NOPE
int y;
