char *s = "abc
