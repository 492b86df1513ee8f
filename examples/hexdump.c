/* Shows a file in hexadecimal and as text, 16 bytes a line: hexdump FILE [START [COUNT]].
   START and COUNT are decimal: the dump begins START bytes into the file (fseek) and shows
   COUNT bytes, or what is left. */
#include <stdio.h>
#include <stdlib.h>

main(argc, argv) int argc; char **argv;
{
	FILE *f;
	unsigned start, count, size, at, i, n;
	unsigned char line[16];
	if (argc < 2) {
		fputs("usage: hexdump FILE [START [COUNT]]\n", stderr);
		return 2;
	}
	f = fopen(argv[1], "rb");
	if (f == NULL) {
		perror(argv[1]);
		return 1;
	}
	fseek(f, 0, SEEK_END);
	size = ftell(f);
	start = 0;
	if (argc > 2)
		start = atoi(argv[2]);
	if (start > size)
		start = size;
	count = size - start;
	if (argc > 3 && atoi(argv[3]) < count)
		count = atoi(argv[3]);
	fseek(f, start, SEEK_SET);
	printf("%s: %u bytes, from %u\n", argv[1], size, start);
	for (at = 0; at < count; at = at + 16) {
		n = count - at < 16 ? count - at : 16;
		n = fread(line, 1, n, f);
		printf("%04X ", start + at);
		for (i = 0; i < 16; i++) {
			if (i < n)
				printf(" %02X", line[i]);
			else
				printf("   ");
		}
		printf("  ");
		/* The parentheses matter: a && b ? c : d would group as a && (b ? c : d). */
		for (i = 0; i < n; i++)
			putchar((line[i] >= 32 && line[i] < 127) ? line[i] : '.');
		putchar('\n');
	}
	fclose(f);
	return 0;
}
