#if
int no1;
#endif
#if 1 +
int no2;
#endif
#if 1 = 1
#endif
#if 1 / 0
#endif
#if 1.0
#endif
#if 09
#endif
#if 1 << 32
#endif
#if defined
#endif
#if 0
#elif 1 +
int no3;
#elif 1
int after_error;
#endif
#if 0 && 1 / 0
int no5;
#elif 1 || 1 / 0
int yes;
#endif
