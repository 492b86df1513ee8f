/* strspn: the length of the start of s made of characters of set; strcspn: of characters not
   in set; strpbrk: the first character of s that is in set, or NULL. */
#include <string.h>

int strspn(s, set) char *s; char *set;
{
	int n;
	for (n = 0; s[n]; n++)
		if (strchr(set, s[n]) == NULL)
			break;
	return n;
}

int strcspn(s, set) char *s; char *set;
{
	int n;
	for (n = 0; s[n]; n++)
		if (strchr(set, s[n]) != NULL)
			break;
	return n;
}

char *strpbrk(s, set) char *s; char *set;
{
	for (; *s; s++)
		if (strchr(set, *s) != NULL)
			return s;
	return NULL;
}
