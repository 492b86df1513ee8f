/* Integer arithmetic (C89 3.1.3.2, 3.2.1, 3.3): constants take the first type of their list
   that holds them, chars are promoted to int, the usual arithmetic conversions, with a 16-bit
   int and a 32-bit long. */
int main(void)
{
	char c = 100, m = -1;
	unsigned char uc = 200;
	int i = -1;
	unsigned u = 65535;
	long l = 100000L;
	unsigned long ul = 4000000000UL;
	if (sizeof(32767) != 2 || sizeof(32768) != 4 || sizeof(0x7FFF) != 2 || sizeof(0xFFFF) != 2 ||
	    sizeof(0x10000) != 4 || sizeof(1L) != 4 || sizeof(1u) != 2 || sizeof(65536u) != 4)
		return 1;
	if (!(i < 40000) || i < 0xFFFF || !(0xFFFF > 0) || -1 < 0u || !(-1L < 0u))
		return 2;
	if (c + c != 200 || uc + 100 != 300 || !(uc > m) || (uc | m) != -1 || -uc != -200)
		return 3;
	if (u + 1 != 0 || u + 1L != 65536L || (long)u != 65535L || (unsigned)l != 34464u)
		return 4;
	if (l * 3 != 300000L || l / -7 != -14285L || l % -7 != 5 || -l % 7 != -5)
		return 5;
	if (ul / 3 != 1333333333UL || ul % 1000 != 0 || ul + ul != 3705032704UL || ul <= l)
		return 6;
	if ((l << 4) != 1600000L || (-l >> 3) != -12500L || (ul >> 31) != 1 || (1L << 31) >= 0)
		return 7;
	if ((long)i != -1L || (unsigned long)i != 0xFFFFFFFFUL || (int)0x12345L != 0x2345 || (char)l != -96)
		return 8;
	if ((i >> 1) != -1 || (-8 >> 1) != -4 || (u >> 15) != 1 || ((i << u % 16) < 0) != 1)
		return 9;
	if ((l & 0xF0F0F0L) != 0x80A0L || (l | 1) != 100001L || (l ^ l) != 0 || ~l != -100001L)
		return 10;
	return 0;
}
