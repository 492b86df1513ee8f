/* Counts how often each word occurs in its input and lists the words, the most frequent first
   and those as frequent in alphabetical order. A word is a run of letters, taken in lower
   case; strtok cuts the lines at everything else. */
#include <stdio.h>
#include <string.h>

#define WORDS 200

struct entry {
	char *word;
	int count;
};

struct entry table[WORDS];
int used;
char line[256];
char separators[] = " \t\r\n.,;:!?\"'`()[]{}<>-_/\\*+=&|@#$%^~0123456789";

/* The place of word in the table, or -1. */
int find(word) char *word;
{
	int i;
	for (i = 0; i < used; i++)
		if (strcmp(table[i].word, word) == 0)
			return i;
	return -1;
}

main()
{
	char *w;
	char *word;
	int i, j, count;
	while (fgets(line, sizeof(line), stdin)) {
		for (w = strtok(line, separators); w; w = strtok(NULL, separators)) {
			strlwr(w);
			i = find(w);
			if (i >= 0) {
				table[i].count++;
			} else if (used == WORDS) {
				fputs("too many different words\n", stderr);
				return 1;
			} else {
				table[used].word = strdup(w);
				table[used].count = 1;
				used++;
			}
		}
	}
	/* Insertion sort: by count, then by the word. */
	for (i = 1; i < used; i++) {
		word = table[i].word;
		count = table[i].count;
		for (j = i; j > 0; j--) {
			if (table[j - 1].count > count)
				break;
			if (table[j - 1].count == count && strcmp(table[j - 1].word, word) < 0)
				break;
			table[j].word = table[j - 1].word;
			table[j].count = table[j - 1].count;
		}
		table[j].word = word;
		table[j].count = count;
	}
	for (i = 0; i < used; i++)
		printf("%5d %s\n", table[i].count, table[i].word);
	printf("%d different words\n", used);
	return 0;
}
