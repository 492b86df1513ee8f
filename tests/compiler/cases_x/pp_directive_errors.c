#else
#endif
#elif 1
#if 1
#else
#else
#elif 1
#endif junk
#ifdef
int no;
#endif
#undef A B
#foo
int last;
