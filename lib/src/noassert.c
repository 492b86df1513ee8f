#include <stdio.h>
#include <stdlib.h>
#include <assert.h>

void _noassert(ok) int ok;
{
}
