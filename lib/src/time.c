/* Seconds since 1 January 1970 from the DOS date (21h/2Ah) and time (21h/2Ch), in two words. */
#include <time.h>
#include "libc.h"

unsigned time(t) unsigned *t;
{
	unsigned year, month, day, hour, minute, second, days, high, low, add, y;
	int k;
	intdos(0x2A00, 0, 0, 0);
	year = _outcx;
	month = _outdx >> 8;
	day = _outdx & 255;
	intdos(0x2C00, 0, 0, 0);
	hour = _outcx >> 8;
	minute = _outcx & 255;
	second = _outdx >> 8;
	/* Whole days before this one since 1970. */
	days = 0;
	for (y = 1970; y < year; y++)
		days = days + ((y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365);
	for (k = 1; k < month; k++) {
		if (k == 2)
			days = days + ((year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28);
		else if (k == 4 || k == 6 || k == 9 || k == 11)
			days = days + 30;
		else
			days = days + 31;
	}
	days = days + day - 1;
	/* days * 86400, 86400 being 65536 + 20864 */
	low = _umul(days, 20864, &high);
	high = high + days;
	add = _umul(hour, 3600, &y);
	high = high + y;
	low = low + add;
	if (low < add)
		high++;
	add = minute * 60 + second;
	low = low + add;
	if (low < add)
		high++;
	if (t) {
		t[0] = low;
		t[1] = high;
	}
	return low;
}
