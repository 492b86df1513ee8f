char s[] = "hi";
char e[] = "\n\101\x41\q\8";
