#define SQUARE(x) x*x
#define SUM a + b
#define LIMIT 10 /* a comment after the body is fine */
#define SIZE 20 // so is this
#define EMPTY
#define TAB	3	 
int v[LIMIT];
