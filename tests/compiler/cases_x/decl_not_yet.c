/* What the extended language does not have yet is an error with its name; the declaration
   is then read as one of int. */
float f;
double d;
long double ld;
int main(void)
{
	return sizeof d;
}
