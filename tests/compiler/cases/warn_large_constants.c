int i, j;
unsigned u;
main()
{
	i = 0xFFFF / 2;
	j = i < 40000;
	j = 40000 > i;
	j = u < 40000;
	j = i % 0x8000;
	j = i & 0xFFFF;
	j = i < 30000 + 10000;
	j = i < -1;
	j = i < 32767;
	j = i == 40000;
	j = i < (unsigned)40000;
	j = 0177777 / 3;
}
