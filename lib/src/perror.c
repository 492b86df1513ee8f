#include <stdio.h>
#include "libc.h"

/* "s: message" and a newline on standard error; without s only the message. */
void perror(s) char *s;
{
	if (s != NULL && *s) {
		fputs(s, stderr);
		fputs(": ", stderr);
	}
	fputs(strerror(errno), stderr);
	fputc('\n', stderr);
}
