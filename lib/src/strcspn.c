/* The length of the start of s made of characters not in set. */
#include <string.h>

int strcspn(s, set) char *s; char *set;
{
	int n;
	for (n = 0; s[n]; n++)
		if (strchr(set, s[n]) != NULL)
			break;
	return n;
}
