/* Counts the lines, words and characters of its standard input, as wc does. */
#include <stdio.h>
#include <ctype.h>

main()
{
	int c, lines, words, chars, in_word;
	lines = 0;
	words = 0;
	chars = 0;
	in_word = 0;
	while ((c = getchar()) != EOF) {
		chars++;
		if (c == '\n')
			lines++;
		if (isspace(c)) {
			in_word = 0;
		} else if (!in_word) {
			in_word = 1;
			words++;
		}
	}
	printf("%7d %7d %7d\n", lines, words, chars);
	return 0;
}
