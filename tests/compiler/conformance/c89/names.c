/* Identifiers are significant to 31 characters (C89 3.1.2): the first two names differ only
   in their 20th character, the last two only after their 31st. */
int a_rather_long_name_of_1 = 1;
int a_rather_long_name_of_2 = 2;
int thirty_one_characters_long_xyz0 = 3;

int main(void)
{
	int thirty_one_characters_long_xyz0_and_then_some = 4;
	if (a_rather_long_name_of_1 + a_rather_long_name_of_2 != 3)
		return 1;
	/* The local is the same name as the global, which it hides. */
	if (thirty_one_characters_long_xyz0 != 4)
		return 2;
	return 0;
}
