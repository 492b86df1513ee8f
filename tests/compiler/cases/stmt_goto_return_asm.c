asm "; top";
int x;
f()
{
	goto out;
back:
	x = 1;
	if (x) return 1;
	goto back;
out:
	return 2;
}
g() { return; }
h()
{
	asm "  MOV AX,1";
	asm { dropped
 PUSH AX
   POP AX
	} x = 1;
	goto nowhere;
}
