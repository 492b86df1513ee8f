/* The environment block lies in a segment of its own, named in the PSP at 2Ch: at the first
   call it is copied into the heap, and the values returned point into that copy. */
#include <stdlib.h>
#include <string.h>

unsigned peek();
int peekb();
unsigned _ds();
char *_env;

char *getenv(name) char *name;
{
	unsigned seg, size, i;
	int n;
	char *p;
	if (_env == NULL) {
		seg = peek(_ds(), 0x2C);
		size = 0;
		while (size < 32767 && (peekb(seg, size) || peekb(seg, size + 1)))
			size++;
		_env = malloc(size + 2);
		if (_env == NULL)
			return NULL;
		for (i = 0; i < size + 2; i++)
			_env[i] = peekb(seg, i);
		if (size == 0)
			_env[0] = 0;
	}
	n = strlen(name);
	for (p = _env; *p; p = p + strlen(p) + 1)
		if (strncmp(p, name, n) == 0 && p[n] == '=')
			return p + n + 1;
	return NULL;
}
