int x, y;
f()
{
	switch (x) {
	case 1: y = 1; break;
	case 2:
		while (y) { case 3: y--; }
	}
	switch (x) {
	default: y = 0;
		switch (y) { case 5: break; }
	case 4: ;
	}
}
