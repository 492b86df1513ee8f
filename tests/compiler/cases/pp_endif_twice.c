#ifdef A
#ifdef B
#endif
int x;
#endif
