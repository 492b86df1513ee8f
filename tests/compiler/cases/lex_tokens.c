int x, a, b, ifx, do_it;
f()
{
	x = a+++b;
	x <<= 2;
	if(ifx)
		do_it = 1;
}
