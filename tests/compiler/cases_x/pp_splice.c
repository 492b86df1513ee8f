in\
t a;
char s[] = "ab\
cd";
#define TWO 2
int b = TW\
O;
#error after\
 joined lines
int c = __LINE__;
