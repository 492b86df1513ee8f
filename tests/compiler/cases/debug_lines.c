struct pt { int x; char c; } g;
f(a) int a;
{
    int y;
    y = a;
    return y;
}
