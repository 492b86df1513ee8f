/* Copies a file byte for byte: filecopy SOURCE DEST. Both are opened in binary mode, so every byte
   (CR, Ctrl+Z and all) arrives as it was; fread and fwrite move a buffer at a time. */
#include <stdio.h>

char buffer[512];

main(argc, argv) int argc; char **argv;
{
	FILE *in;
	FILE *out;
	unsigned n, total;
	if (argc != 3) {
		fputs("usage: filecopy SOURCE DEST\n", stderr);
		return 2;
	}
	in = fopen(argv[1], "rb");
	if (in == NULL) {
		perror(argv[1]);
		return 1;
	}
	out = fopen(argv[2], "wb");
	if (out == NULL) {
		perror(argv[2]);
		fclose(in);
		return 1;
	}
	total = 0;
	while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) {
		if (fwrite(buffer, 1, n, out) != n) {
			perror(argv[2]);
			return 1;
		}
		total = total + n;
	}
	fclose(in);
	fclose(out);
	printf("%u bytes copied\n", total);
	return 0;
}
