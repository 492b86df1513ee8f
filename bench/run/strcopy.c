/* Copying strings and blocks with the library's strcpy, strcat, strlen and memcpy. */
#include <stdio.h>
#include <string.h>

char a[600], b[600], c[1200];

main()
{
	int i, round;
	unsigned total;
	for (i = 0; i < 599; i++)
		a[i] = 'a' + i % 26;
	a[599] = 0;
	total = 0;
	for (round = 0; round < 12000; round++) {
		strcpy(b, a);
		strcpy(c, b);
		strcat(c, a);
		memcpy(b, c + round % 100, 500);
		total += strlen(c);
	}
	printf("%u\n", total);
	return 0;
}
