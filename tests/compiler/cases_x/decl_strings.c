/* String literals written one after another are one; the escapes of C89: \a, \v, and \x
   with any number of digits. */
char a[] = "a" "\x0062";
char *p = "x\ay"
	"\x41\v";
