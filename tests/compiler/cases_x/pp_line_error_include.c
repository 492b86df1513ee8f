#line 0
#line 32768
#line 12 name
#line x
#error the message: it's "quoted" /* a comment */ here
#define LINE 200 "renamed.c"
#line LINE
#error after #line
#line 50
int b = __LINE__; char f[] = __FILE__;
#include
#include "unclosed
#include <x.h> extra
