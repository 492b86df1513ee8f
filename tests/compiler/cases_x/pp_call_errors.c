#define f(a) a
#define g(a, b) a b
#define cat(a, b) a ## b
int a1; f(1, 2)
int a2; g(1)
int a3; f()
int a4 = cat(1, +) 2;
int a5 = f(1
	#include "x.h"
	);
int a6; f(2
