/* Splits a string into tokens separated by any of the characters of sep; a NULL string goes on
   where the last call stopped. The string is changed: each token ends with a NUL. */
#include <string.h>

char *_tok_next;

char *strtok(s, sep) char *s; char *sep;
{
	char *t;
	if (s == NULL)
		s = _tok_next;
	if (s == NULL)
		return NULL;
	s = s + strspn(s, sep);
	if (*s == 0) {
		_tok_next = NULL;
		return NULL;
	}
	t = s + strcspn(s, sep);
	if (*t) {
		*t = 0;
		_tok_next = t + 1;
	} else {
		_tok_next = NULL;
	}
	return s;
}
