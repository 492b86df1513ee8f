/* What the extended language does not have yet is an error with its name; the declaration
   is then read as one of int. */
long big;
unsigned long ubig;
double d;
int main(void)
{
	return sizeof big;
}
