/* The sizeof operator (C89 3.3.3.4) on type names (3.5.5 and its examples) and on expressions,
   whose operand is not evaluated, and casts to type names (3.3.4). */
int calls;
int count(void) { return ++calls; }
struct record { char tag; int value; char name[5]; };
typedef struct record Record;
int array[7];

int main(void)
{
	int i = 3;
	char c = 'x';
	int *ip = &i;
	Record r;
	if (sizeof(int) != 2 || sizeof(int *) != 2 || sizeof(int *[3]) != 6 || sizeof(int (*)[3]) != 2)
		return 1;
	if (sizeof(int (*)(void)) != 2 || sizeof(int (*const [4])(unsigned int, ...)) != 8)
		return 2;
	if (sizeof array / sizeof array[0] != 7 || sizeof array / sizeof *array != 7)
		return 3;
	if (sizeof(struct record) != 8 || sizeof r != 8 || sizeof r.name != 5 || sizeof(Record) != 8)
		return 4;
	if (sizeof c != 1 || sizeof(char) != 1 || sizeof(unsigned char) != 1 || sizeof(short) != 2)
		return 5;
	if (sizeof "abc" != 4 || sizeof *ip != 2 || sizeof &r != 2 || sizeof(i + c) != 2)
		return 6;
	/* Not evaluated. */
	if (sizeof(i++) != 2 || sizeof count() != 2 || i != 3 || calls != 0)
		return 7;
	/* The result is unsigned: this comparison is not true. */
	if (sizeof(int) - 3 < 0)
		return 8;
	if ((char)300 != 44 || (unsigned char)-1 != 255 || (int)(char)200 != -56)
		return 9;
	if (*(char *)ip != 3 || ((Record *)&r)->value != r.value)
		return 10;
	if ((unsigned)-1 != (unsigned)65535 || (short)70000 != 4464)
		return 11;
	{
		char buffer[sizeof(Record) * 2];
		if (sizeof buffer != 16)
			return 12;
	}
	return 0;
}
