/* CPU-bound: a table-driven CRC-16 over a buffer, table lookups, shifts and exclusive ors. */
#include <stdio.h>

unsigned table[256];
char buffer[2048];

main()
{
	int i, k, round;
	unsigned c, crc;
	for (i = 0; i < 256; i++) {
		c = i;
		for (k = 0; k < 8; k++) {
			if (c & 1)
				c = (c >> 1) ^ 40961;
			else
				c = c >> 1;
		}
		table[i] = c;
	}
	for (i = 0; i < 2048; i++)
		buffer[i] = i * 7 + (i >> 3);
	crc = 0;
	for (round = 0; round < 9000; round++) {
		for (i = 0; i < 2048; i++)
			crc = (crc >> 8) ^ table[(crc ^ buffer[i]) & 255];
		buffer[round & 2047] = crc;
	}
	printf("%u\n", crc);
	return 0;
}
