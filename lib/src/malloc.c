/* The heap lies between the end of the program's data and the stack. Blocks follow one another;
   each begins with a word that holds its size in bytes (header included, always even), with the
   low bit set while the block is in use. Blocks start on even addresses so that the words in
   them are aligned. Free neighbours merge when malloc passes them. */
#include <stdlib.h>
#include <string.h>
#include "libc.h"

/* Room left for the stack below its current depth. */
#define STACK_RESERVE 1024

extern unsigned _heapbase;

unsigned _heaptop;

char *malloc(n) unsigned n;
{
	unsigned *b;
	unsigned *next;
	unsigned size, need, limit;
	if (_heaptop == 0)
		_heaptop = (_heapbase + 1) & 0xFFFE;
	need = (n + 3) & 0xFFFE;
	if (need < n)
		return NULL;
	b = (_heapbase + 1) & 0xFFFE;
	while (b < _heaptop) {
		size = *b;
		if (!(size & 1)) {
			next = (char *)b + size;
			while (next < _heaptop && !(*next & 1)) {
				size = size + *next;
				next = (char *)b + size;
			}
			*b = size;
			if (next == _heaptop) {
				/* A free block at the end: give it back to the unused space. */
				_heaptop = b;
				break;
			}
			if (size >= need) {
				if (size - need >= 4) {
					next = (char *)b + need;
					*next = size - need;
					size = need;
				}
				*b = size | 1;
				return (char *)b + 2;
			}
		}
		b = (char *)b + (size & 0xFFFE);
	}
	limit = _stackptr() - STACK_RESERVE;
	if (limit < _heaptop || limit - _heaptop < need)
		return NULL;
	b = _heaptop;
	*b = need | 1;
	_heaptop = _heaptop + need;
	return (char *)b + 2;
}
