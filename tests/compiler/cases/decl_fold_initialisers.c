asm "; hi";
char *a = "hi";
char b[] = "hi";
char *c = "hi";
