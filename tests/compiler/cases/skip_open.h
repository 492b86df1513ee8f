int h;
#ifdef NOPE
int no;
