char *p = "abc";
char *q = "bc";
char *r = "abc";
