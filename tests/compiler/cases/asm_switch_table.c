int x;
f()
{
	if (x)
		x = 0;
	while (x)
		x = 2;
	switch (x) {
	case 1:
		x = 3;
	case 2:
		x = 4;
	}
}
