/* Declarations that standard C refuses, one error each; the run goes on after each. */
typedef int T;
typedef char T;
enum { A, B, A };
struct s { int m; char m; };
int arr[2] = { 1, 2, 3 };
struct two { int a; } v = { 1, 2 };
struct never bad;
int x = 1;
int x = 2;
struct bits { int f : 3; };
struct self { int a; struct self { int b; } inner; };
