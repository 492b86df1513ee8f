/* CPU-bound: scanning text a character at a time, counting words, vowels and digits. */
#include <stdio.h>

char text[3000];

main()
{
	int round, i, words, vowels, digits, inword;
	unsigned seed;
	char ch;
	seed = 7;
	for (i = 0; i < 2999; i++) {
		seed = seed * 25173 + 13849;
		ch = 'a' + (seed >> 8) % 26;
		if ((seed & 7) == 0)
			ch = ' ';
		else if ((seed & 31) == 1)
			ch = '0' + (seed >> 5) % 10;
		text[i] = ch;
	}
	text[2999] = 0;
	words = vowels = digits = 0;
	for (round = 0; round < 2300; round++) {
		inword = 0;
		for (i = 0; text[i]; i++) {
			ch = text[i];
			if (ch == ' ') {
				inword = 0;
			} else {
				if (!inword)
					words++;
				inword = 1;
				if (ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u')
					vowels++;
				else if (ch >= '0' && ch <= '9')
					digits++;
			}
		}
	}
	printf("%d %d %d\n", words, vowels, digits);
	return 0;
}
