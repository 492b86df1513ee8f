/* The messages of the error codes that errno holds: DOS's, EDOM and ERANGE. */
#include <stdio.h>
#include "libc.h"

char *strerror(n) int n;
{
	switch (n) {
	case 0:
		return "No error";
	case 1:
		return "Invalid argument";
	case 2:
		return "No such file or directory";
	case 3:
		return "Path not found";
	case 4:
		return "Too many open files";
	case 5:
		return "Permission denied";
	case 6:
		return "Bad file number";
	case 8:
		return "Not enough memory";
	case 12:
		return "Invalid access code";
	case 33:
		return "Math argument";
	case 34:
		return "Result too large";
	case 80:
		return "File exists";
	}
	return "Unknown error";
}
