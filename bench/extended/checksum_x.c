/* The sum of checksum.c with an unsigned long. */
#include <stdio.h>

char data[1000];

int main(void)
{
	unsigned long sum = 0;
	int over = 0;
	for (int i = 0; i < 1000; i++)
		data[i] = i * 31 % 251;
	for (int round = 0; round < 100; round++) {
		for (int i = 0; i < 1000; i++) {
			sum += (unsigned char)data[i];
			if (sum >= 132072ul)
				over++;
		}
	}
	printf("%u %u %d\n", (unsigned)(sum >> 16), (unsigned)sum, over);
	return 0;
}
