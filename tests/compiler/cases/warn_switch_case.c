int x;
main()
{
	switch (x)
	case 1:
		x = 2;
	switch (x) {
	case 1:
		x = 3;
		while (x) {
	case 2:
			x--;
		}
		{
	default:
			x = 4;
		}
	}
	switch (x) {
	case 5:
		switch (x) {
		case 6:
			break;
		}
	case 7:
		break;
	default:
		break;
	}
}
