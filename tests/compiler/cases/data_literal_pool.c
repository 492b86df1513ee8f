char *p = "Hi";
