/* The C library: formatted output, strings, memory, character classes, conversions, the heap
   and files, ending through exit(). */
#include <stdio.h>
#include <string.h>
#include <ctype.h>
#include <stdlib.h>

main()
{
	char buf[40];
	char line[20];
	char *p;
	char *q;
	int i, n;
	FILE *f;
	printf("[%d][%5d][%-5d][%05d][%-05d]\n", -42, 42, 42, -42, 7);
	printf("[%u][%x][%X][%o][%b][%c][%s][%%][%3s][%-3s|]\n", 65535, 48879, 48879, 8, 10, 'Q', "s", "ab", "ab");
	printf("[%d][%d][%4x][%04X]\n", -32768, 0, 255, 255);
	n = sprintf(buf, "%s=%d", "v", 12);
	printf("%s %d %d\n", buf, n, strlen(buf));
	strcpy(buf, "abc");
	strcat(buf, "def");
	printf("%s %d %d %d\n", buf, strcmp("abc", "abd") < 0, strcmp("b", "a") > 0, strcmp("x", "x"));
	printf("%d %d\n", strncmp("abcx", "abcy", 3), strncmp("abcx", "abcy", 4) < 0);
	strncpy(line, "xy", 5);
	printf("%d %d %d\n", line[1], line[2], line[4]);
	p = "hello world";
	printf("%s|%s|%s|%d\n", strchr(p, 'o'), strrchr(p, 'o'), strstr(p, "wor"), strchr(p, 'z') == NULL);
	printf("%d %d\n", strchr(p, 0) - p, strstr(p, "") == p);
	strcpy(buf, "123456789");
	memmove(buf + 2, buf, 5);
	printf("%s\n", buf);
	strcpy(buf, "123456789");
	memmove(buf, buf + 2, 5);
	printf("%s\n", buf);
	memset(buf, '*', 3);
	memcpy(buf + 3, "ab", 2);
	printf("%s %d %d\n", buf, memcmp("ab", "ac", 2) < 0, memcmp("ab", "ab", 2));
	printf("%d%d%d%d%d%d ", isdigit('5'), isalpha('g'), isalnum('_'), isspace('\t'), isupper('a'), islower('a'));
	printf("%c%c%c\n", toupper('q'), tolower('Q'), toupper('1'));
	printf("%d %d %d %d\n", atoi("  -123x"), atoi("+77"), abs(-9), abs(4));
	p = malloc(100);
	q = malloc(50);
	strcpy(p, "first");
	strcpy(q, "second");
	printf("%s %s %d %d\n", p, q, q > p, ((unsigned) p | (unsigned) q) & 1);
	free(p);
	p = malloc(20);
	q = calloc(10, 2);
	n = 0;
	for (i = 0; i < 20; i++)
		n += q[i];
	printf("%d %d\n", n, malloc(60000) == NULL);
	f = fopen("library.tmp", "w");
	fprintf(f, "line %d\n", 1);
	fputs("second\n", f);
	fputc('3', f);
	fclose(f);
	f = fopen("library.tmp", "rb");
	n = 0;
	while ((i = fgetc(f)) != EOF)
		n++;
	fclose(f);
	printf("%d bytes\n", n);
	f = fopen("library.tmp", "r");
	while (fgets(line, sizeof(line), f))
		printf("<%s>", line);
	fclose(f);
	f = fopen("library.tmp", "a");
	fputs("+\n", f);
	fclose(f);
	f = fopen("library.tmp", "rb");
	n = 0;
	while (fgetc(f) != EOF)
		n++;
	printf("\n%d bytes after appending, %d\n", n, fgetc(f) == EOF);
	fclose(f);
	printf("%d %d\n", fopen("missing.tmp", "r") == NULL, fclose(f) == EOF);
	exit(9);
	return 0;
}
