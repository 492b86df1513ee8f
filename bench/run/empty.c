/* Nothing: its run time is the start-up that every other program's time includes. */
main()
{
	return 0;
}
