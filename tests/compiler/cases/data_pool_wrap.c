char *p = "abcdefghijklmnopq";
