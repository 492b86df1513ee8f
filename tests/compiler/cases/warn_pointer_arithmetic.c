int *ip, *iq, **pp, a[4], n;
char *cp, *cq;
unsigned *up;
main()
{
	ip = ip + 1;
	ip = n + ip;
	ip = ip - n;
	ip += 2;
	ip -= n;
	pp = pp + 1;
	up = up + 1;
	ip = a + 1;
	n = ip - iq;
	cp = cp + 1;
	cp = 1 + cp;
	cp -= 2;
	n = cp - cq;
	ip = ip + 0;
	ip++;
	n = ip[1];
	n = *(cp + n);
}
