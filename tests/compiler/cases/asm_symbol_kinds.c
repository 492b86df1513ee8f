struct pt { int x; char c; } p;
f()
{
l:	goto l;
}
