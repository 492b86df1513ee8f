#define
#define f(a, a) a
#define g(a b) a
#define h(a) #b
#define k(a) ## a
#define m(a) a ##
#define defined 1
#undef __FILE__
#define __STDC__ 2
#define OK(a) a
int v = OK(5);
