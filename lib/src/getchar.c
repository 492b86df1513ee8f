#include <stdio.h>

int getchar()
{
	return fgetc(stdin);
}
