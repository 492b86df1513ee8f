/* comments do not nest: /* this ends here */ int a;
/*
#define HIDDEN 1
*/
#ifdef HIDDEN
int no;
#endif
#define JOINED 1 + \
  2
int b = JOINED;
