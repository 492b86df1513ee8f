/* main's argc and argv from the command tail, split at blanks. */
#include <stdio.h>

main(argc, argv) int argc; char **argv;
{
	int i;
	printf("%d [%s]\n", argc, argv[0]);
	for (i = 1; i < argc; i++)
		printf("%d: %s\n", i, argv[i]);
	printf("%d\n", argv[argc] == NULL);
	return argc;
}
