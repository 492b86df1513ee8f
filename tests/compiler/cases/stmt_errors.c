int x;
f()
{
	break;
	continue;
	case 1: ;
	switch (x) { continue; }
	x : x = 1;
	while (x) { continue; }
}
