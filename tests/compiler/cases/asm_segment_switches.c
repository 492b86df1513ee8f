int a = 1;
f()
{
}
int b = 2;
