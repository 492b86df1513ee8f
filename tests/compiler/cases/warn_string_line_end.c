char *s = "one
two";
char *t = "three\
four";
char *u = "five";
char *v = "
six";
