/* assert(e) is a function call: when e is 0 it writes "Assertion failed" to standard error and
   ends the program with status 3. The text of e cannot be shown (macros take no parameters).
   Defining NDEBUG before this header makes assert a function that does nothing (e is still
   evaluated). Conditionals do not nest, so this header has no include guard. */
#ifdef NDEBUG
#define assert _noassert
#endif
void assert();
void _noassert();
/* The extended language (veltacc -x): prototypes. */
#ifdef __VELTA_X__
void assert(int);
void _noassert(int);
#endif
