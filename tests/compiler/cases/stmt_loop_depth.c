f()
{
	while (1) while (1) while (1) while (1) while (1)
	while (1) while (1) while (1) while (1) switch (1) ;
}
g()
{
	while (1) while (1) while (1) while (1) while (1)
	while (1) while (1) while (1) while (1) while (1)
	while (1) ;
}
