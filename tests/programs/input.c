/* Standard input: getchar and gets until the end of input. */
#include <stdio.h>

main()
{
	char line[80];
	int c, lines;
	c = getchar();
	printf("first %c\n", c);
	lines = 0;
	while (gets(line)) {
		lines++;
		printf("%d:%s\n", lines, line);
	}
	printf("%d %d\n", lines, getchar() == EOF);
	return lines;
}
