int x, y;
a() {}
f()
{
	while (x) { if (y) break; }
	while (x) { a(); continue; }
	do { a(); break; } while (x);
	for (x = 0; x < 10; x++) a();
	for (;;) break;
	if (0) a();
	if (x) y = 1; else y = 2;
}
