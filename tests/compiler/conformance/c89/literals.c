/* String literals and character constants (C89 3.1.3.4, 3.1.4): adjacent literals are one,
   the escapes of C89, and a char that is signed. */
int same(char *a, char *b)
{
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

int main(void)
{
	char *s = "ab" "cd"
	          "ef";
	char v[] = "x" "y";
	if (!same(s, "abcdef") || sizeof v != 3 || sizeof("a" "bc") != 4)
		return 1;
	if ('\a' != 7 || '\v' != 11 || '\b' != 8 || '\f' != 12 || '\?' != '?')
		return 2;
	if ('\x41' != 'A' || '\x0041' != 'A' || '\101' != 'A' || "\x41\x42"[1] != 'B')
		return 3;
	/* A character constant is an int whose value is that of the char: here signed. */
	if ('\377' != -1 || '\xff' >= 0 || '\200' != -128)
		return 4;
	if (sizeof("\0abc") != 5 || "\0abc"[2] != 'b')
		return 5;
	return 0;
}
