/* The extended language's preprocessor in a program: built with veltacc -x. */
#include <stdio.h>
#include <string.h>

#define SHOW(e) printf("%s = %d\n", #e, (e))
#define SQUARE(x) ((x) * (x))
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define STR(s) #s
#define XSTR(s) STR(s)
#define CAT(a, b) a ## b
#define VERSION 3

#if VERSION >= 3 && defined(SHOW)
#define LEVEL "new"
#elif VERSION == 2
#define LEVEL "old"
#else
#error no version
#endif

/* A body over several lines, joined by backslashes. */
#define SUM3(a, b, c) \
	((a) + \
	 (b) + \
	 (c))

/* One list, spelled out by whatever macro is passed to it. */
#define TABLE(X) X(one, 1) X(two, 2) X(three, 3)
#define AS_PRINT(name, value) printf("%s=%d ", #name, value);

int CAT(counter_, 1);

int twice(n)
int n;
{
	return n * 2;
}

/* The function's name inside its own macro is not replaced again: it calls the function. */
#define twice(n) (twice(n) + 1)

main()
{
	int a, b;
	a = 5;
	b = 7;
	SHOW(SQUARE(a + 1));
	SHOW(MAX(a, b));
	SHOW(SUM3(a, b,
	          100));
	printf("version %s, %s\n", XSTR(VERSION), LEVEL);
	counter_1 = __LINE__;
	printf("line %d in %s\n", counter_1, strrchr(__FILE__, '/') + 1);
	TABLE(AS_PRINT)
	printf("\n");
	SHOW(twice(4));
#if SQUARE(3) == 9 && MAX(1, 2) == 2
	printf("#if worked it out\n");
#endif
#ifdef __VELTA_X__
	printf("the extended language\n");
#else
	printf("the language\n");
#endif
	return 0;
}
